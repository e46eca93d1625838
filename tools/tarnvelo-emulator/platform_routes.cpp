// The platform's API as the client sees it: login, bearer tokens, the six
// controller endpoints, and the armed faults that stand in front of them.
#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include "base/unicode.h"
#include "connection.h"
#include "emulator.h"
#include "json/codec.h"
#include "routes.h"

namespace emulator {
namespace {

using httplib::Request;
using httplib::Response;

constexpr char kJson[] = "application/json";

struct LoginRequest {
  std::string username;
  std::string password;
};
constexpr auto JsonFields(const LoginRequest*) {
  using json::Field;
  return std::tuple{Field("username", &LoginRequest::username),
                    Field("password", &LoginRequest::password)};
}

struct LoginAnswer {
  std::string token;
};
constexpr auto JsonFields(const LoginAnswer*) {
  return std::tuple{json::Field("token", &LoginAnswer::token)};
}

void Send(Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, kJson);
}

void SendMessage(Response& res, int status, std::string_view text) {
  Send(res, {status, MessageBody(text)});
}

// {"data":{"message":text}} and a line break.
std::string MessageLine(std::string_view text) {
  auto line = json::Marshal(v2::Response<v2::msg>{.Data = {.Message = std::string(text)}});
  return line.value_or("{}") + "\n";
}

template <class In>
std::optional<In> Decode(const Request& req, Response& res) {
  In in;
  if (auto ok = json::Unmarshal(req.body, in); !ok) {
    SendMessage(res, 400, "invalid request body: " + ok.error().Text());
    return std::nullopt;
  }
  return in;
}

// A 200 whose body stops after text and whose connection is then closed.
// It has neither a length nor chunks, so the client takes the close as the
// end of a body that is not valid JSON.
void CutBody(Response& res, std::string text) {
  res.status = 200;
  res.set_header("Connection", "close");
  res.set_content_provider(kJson, [text = std::move(text)](std::size_t, httplib::DataSink& sink) {
    if (!text.empty()) sink.write(text.data(), text.size());
    return false;
  });
}

// A 200 of one line whose message is fault.body and then 'a' up to
// fault.bytes, streamed a MiB at a time: a message line, or a result line
// with code 500.
void LongMessage(Response& res, const Fault& fault) {
  struct Stream {
    std::string head, tail;
    std::uint64_t fill = 0;
  };
  auto stream = std::make_shared<Stream>();
  const bool result = fault.line == "result";
  stream->head =
      std::string(result ? R"({"result":{"message":")" : R"({"data":{"message":")") + fault.body;
  stream->tail = result ? "\",\"code\":500}}\n" : "\"}}\n";
  stream->fill = static_cast<std::uint64_t>(fault.bytes) - fault.body.size();
  res.set_chunked_content_provider(kJson, [stream](std::size_t, httplib::DataSink& sink) {
    static const std::string chunk(1 << 20, 'a');
    if (!stream->head.empty()) {
      std::string head = std::exchange(stream->head, std::string());
      return sink.write(head.data(), head.size());
    }
    if (stream->fill > 0) {
      const std::size_t n = std::min<std::uint64_t>(stream->fill, chunk.size());
      stream->fill -= n;
      return sink.write(chunk.data(), n);
    }
    sink.write(stream->tail.data(), stream->tail.size());
    sink.done();
    return true;
  });
}

// Applies the armed faults for this request; true when one of them has
// answered it (or dropped it).
bool AnswerWithFault(Emulator& emu, std::string_view endpoint, const Request& req, Response& res) {
  if (auto ms = emu.faults.TakeDelay(endpoint); ms > 0) {
    if (!emu.stopper.WaitFor(std::chrono::milliseconds(ms))) {
      SendMessage(res, 503, "the emulator is shutting down");
      return true;
    }
  }
  auto fault = emu.faults.TakeAnswer(endpoint);
  if (!fault) return false;
  if (fault->kind == "status") {
    res.status = static_cast<int>(fault->status);
    res.set_content(fault->body.empty()
                        ? MessageBody(fmt::format("emulated fault: status {}", fault->status))
                        : fault->body,
                    kJson);
  } else if (fault->kind == "echo") {
    // As a careless platform refuses a request: with the request itself,
    // bearer token and body (password, manifest) included.
    res.status = static_cast<int>(fault->status);
    res.set_content(fmt::format("request refused: {} {}\nAuthorization: {}\n\n{}", req.method,
                                req.path, req.get_header_value("Authorization"), req.body),
                    "text/plain");
  } else if (fault->kind == "redirect") {
    // Back to where the request went: followed, it meets the same fault
    // for as many uses as it has left.
    res.status = static_cast<int>(fault->status);
    res.set_header("Location", req.path);
  } else if (fault->kind == "huge_header") {
    res.status = 200;
    res.set_header("X-Padding", std::string(static_cast<std::size_t>(fault->bytes), 'a'));
    res.set_content("{}", kJson);
  } else if (fault->kind == "drop") {
    // Nothing is written once the connection is shut down; should it not
    // be found, the answer is cut before its body instead.
    if (!ShutDownConnection(req.local_port, req.remote_port)) CutBody(res, "");
  } else if (fault->kind == "long_message") {
    LongMessage(res, *fault);
  } else {
    CutBody(res, R"({"data":{"key":{"organization":")");
  }
  return true;
}

bool Authorized(const Emulator& emu, const Request& req) {
  constexpr std::string_view kScheme = "Bearer ";
  std::string header = req.get_header_value("Authorization");
  std::string_view value = header;
  if (value.size() <= kScheme.size() ||
      !base::EqualFold(value.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  return emu.tokens.Valid(value.substr(kScheme.size()));
}

void Login(Emulator& emu, const Request& req, Response& res) {
  auto in = Decode<LoginRequest>(req, res);
  if (!in) return;
  if (!emu.credentials.Check(in->username, in->password)) {
    return SendMessage(res, 401, "invalid username or password");
  }
  auto token = emu.tokens.Issue();
  if (!token) return SendMessage(res, 500, "no random bytes for a token");
  res.set_content(json::Marshal(LoginAnswer{.token = *token}).value_or("{}"), kJson);
}

// Streams the creation's progress, one chunk per step. The instance turns
// "Ready" just before the last line goes out, so that a show sent after
// reading it finds it ready; a client that leaves early does not stop the
// creation.
void StreamProgress(Emulator& emu, Response& res, std::string region, std::string unique_id) {
  static constexpr std::array<std::string_view, 4> kSteps = {
      "Creating", "Deploying the Kubernetes manifest", "Waiting for the runner pod", "Ready"};
  struct Progress {
    std::size_t next = 0;
    bool finished = false;
  };
  auto progress = std::make_shared<Progress>();
  auto finish = [&emu, progress, region = std::move(region), unique_id = std::move(unique_id)] {
    if (progress->finished) return;
    progress->finished = true;
    emu.store.FinishAppInst(region, unique_id);
  };
  res.set_chunked_content_provider(
      kJson,
      [&emu, progress, finish](std::size_t, httplib::DataSink& sink) {
        if (progress->next > 0 && emu.step_delay.count() > 0 &&
            !emu.stopper.WaitFor(emu.step_delay)) {
          return false;
        }
        if (progress->next + 1 == kSteps.size()) finish();
        std::string line = MessageLine(kSteps[progress->next++]);
        if (!sink.write(line.data(), line.size())) return false;
        if (progress->next == kSteps.size()) sink.done();
        return true;
      },
      [finish](bool) { finish(); });
}

void CreateAppInst(Emulator& emu, const Request& req, Response& res) {
  auto in = Decode<v2::NewAppInstanceInput>(req, res);
  if (!in) return;
  InstanceCreation started = emu.store.CreateAppInst(*in);
  switch (started.outcome) {
    case InstanceCreation::kRefused:
      return Send(res, started.refusal);
    case InstanceCreation::kAppMissing: {
      v2::ResultResponse result{.Result = {.Message = started.reason, .Code = 400}};
      res.set_content(MessageLine("CreateError") + json::Marshal(result).value_or("{}") + "\n",
                      kJson);
      return;
    }
    case InstanceCreation::kAccepted:
      return StreamProgress(emu, res, std::move(started.region), std::move(started.unique_id));
  }
}

void Handle(Emulator& emu, std::string_view endpoint, const Request& req, Response& res) {
  emu.store.Record(endpoint);
  if (AnswerWithFault(emu, endpoint, req, res)) return;
  if (endpoint == "login") return Login(emu, req, res);
  if (!Authorized(emu, req)) return SendMessage(res, 401, "missing or invalid bearer token");
  if (endpoint == "CreateApp") {
    if (auto in = Decode<v2::NewAppInput>(req, res)) Send(res, emu.store.CreateApp(*in));
  } else if (endpoint == "ShowApp") {
    if (auto in = Decode<v2::AppFilter>(req, res)) Send(res, emu.store.ShowApp(*in));
  } else if (endpoint == "DeleteApp") {
    if (auto in = Decode<v2::DeleteAppInput>(req, res)) Send(res, emu.store.DeleteApp(*in));
  } else if (endpoint == "CreateAppInst") {
    CreateAppInst(emu, req, res);
  } else if (endpoint == "ShowAppInst") {
    if (auto in = Decode<v2::AppInstanceFilter>(req, res)) {
      Send(res, emu.store.ShowAppInst(*in, emu.faults));
    }
  } else if (endpoint == "DeleteAppInst") {
    if (auto in = Decode<v2::DeleteAppInstanceInput>(req, res)) {
      Send(res, emu.store.DeleteAppInst(*in));
    }
  }
}

}  // namespace

void InstallPlatformRoutes(httplib::Server& server, Emulator& emu) {
  server.Post("/api/v1/login",
              [&emu](const Request& req, Response& res) { Handle(emu, "login", req, res); });
  server.Post(R"(/api/v1/auth/ctrl/([A-Za-z]+))", [&emu](const Request& req, Response& res) {
    // kEndpoints[0] is the login, which is not a controller endpoint.
    auto name = std::find(kEndpoints.begin() + 1, kEndpoints.end(), req.matches[1].str());
    if (name == kEndpoints.end()) {
      return SendMessage(res, 404, fmt::format("no such endpoint: {}", req.path));
    }
    Handle(emu, *name, req, res);
  });
}

}  // namespace emulator
