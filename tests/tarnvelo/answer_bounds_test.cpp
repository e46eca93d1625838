// Answers that would hold a run or its memory without end: bodies that the
// operations do not read, progress streams that never finish, error answers
// that trickle, and streams of messages without number.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/context.h"
#include "mask/registry.h"
#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/internal/stream.h"
#include "test_server.h"
#include "testing/status_matchers.h"

namespace tarnvelo::v2 {
namespace {

using namespace std::chrono_literals;
using http::testing::TestServer;
using http::testing::WithLogin;
using ::testing::MatchesRegex;

const AppKey kAppKey{.Organization = "o", .Name = "n", .Version = "1"};
const AppInstanceKey kInstKey{.Organization = "o", .Name = "i"};

Client LimitedClient(const std::string& url, http::HTTPClient http) {
  Client c = NewClientWithCredentials(url, "u", "p", WithHTTPClient(std::move(http)));
  c.RetryOpts.MaxRetries = 0;
  return c;
}

// Runs op with a context that is cancelled if op has not ended after a
// generous while, so that an answer that holds the operation fails the test
// rather than hanging it.
base::Status WithinAWhile(const std::function<base::Status(const base::OperationContext&)>& op) {
  base::OperationContext ctx;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mu);
    if (cv.wait_for(lock, 30s, [&] { return done; })) return;
    ADD_FAILURE() << "the operation did not end within 30 s";
    ctx.Cancel();
  });
  base::Status st = op(ctx);
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  return st;
}

// Answers path with status and a body that begins and never ends.
TestServer::Handler EndlessBody(TestServer** self, const std::string& path, int status) {
  return WithLogin([=](const httplib::Request& req, httplib::Response& res) {
    if (req.path != path) return;
    res.status = status;
    res.set_chunked_content_provider("application/json",
                                     [self](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset > 0) (*self)->HoldUntilTeardown();
                                       return sink.write("{", 1);
                                     });
  });
}

// The body of these answers is not read: the operation ends at the headers,
// even with no time limit at all.
TEST(UnreadBodies, EndTheOperationAtTheHeaders) {
  struct Case {
    std::string path;
    int status;
    std::function<base::Status(const Client&, const base::OperationContext&)> op;
  };
  const std::vector<Case> cases = {
      {"/api/v1/auth/ctrl/CreateApp", 200,
       [](const Client& c, const auto& ctx) { return c.CreateApp(ctx, NewAppInput{}); }},
      {"/api/v1/auth/ctrl/CreateApp", 302,
       [](const Client& c, const auto& ctx) { return c.CreateApp(ctx, NewAppInput{}); }},
      {"/api/v1/auth/ctrl/DeleteApp", 200,
       [](const Client& c, const auto& ctx) { return c.DeleteApp(ctx, kAppKey, "R"); }},
      {"/api/v1/auth/ctrl/DeleteApp", 404,
       [](const Client& c, const auto& ctx) { return c.DeleteApp(ctx, kAppKey, "R"); }},
      {"/api/v1/auth/ctrl/DeleteAppInst", 202,
       [](const Client& c, const auto& ctx) { return c.DeleteAppInstance(ctx, kInstKey, "R"); }},
      {"/api/v1/auth/ctrl/DeleteAppInst", 404,
       [](const Client& c, const auto& ctx) { return c.DeleteAppInstance(ctx, kInstKey, "R"); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path + " " + std::to_string(k.status));
    TestServer* self = nullptr;
    TestServer server(EndlessBody(&self, k.path, k.status));
    self = &server;
    Client c = LimitedClient(server.URL(), {.Timeout = 0s, .ProgressStreamTimeout = 0s});
    auto st = WithinAWhile([&](const auto& ctx) { return k.op(c, ctx); });
    EXPECT_OK(st);
    EXPECT_EQ(server.Count(k.path), 1);
  }
}

// Progress lines every 20 ms for as long as the client reads them.
TestServer::Handler EndlessProgress() {
  return WithLogin([](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset > 0) std::this_thread::sleep_for(20ms);
                                       std::string line = R"({"data":{"message":"Creating"}})"
                                                          "\n";
                                       return sink.write(line.data(), line.size());
                                     });
  });
}

// A progress stream that never falls silent still ends, at its own limit.
TEST(ProgressStream, EndsAtItsLimitOnTheWholeStream) {
  TestServer server(EndlessProgress());
  Client c = LimitedClient(server.URL(), {.Timeout = 200ms, .ProgressStreamTimeout = 1s});
  auto st = WithinAWhile(
      [&](const auto& ctx) { return c.CreateAppInstance(ctx, NewAppInstanceInput{}); });
  ASSERT_FALSE(st.has_value());
  EXPECT_THAT(st.error().Text(),
              MatchesRegex("CreateAppInstance failed to parse response: failed to read response "
                           "body: Operation timed out: the progress stream went on for more than "
                           "1 second \\([0-9]+ bytes received\\)"));
  EXPECT_EQ(server.Count("/api/v1/auth/ctrl/CreateAppInst"), 1);
}

// A refusal is no progress stream: its body, however steadily it trickles,
// has the client's limit for the whole exchange, and what arrived is the
// error's text.
TEST(ProgressStream, AnErrorAnswerHasTheWholeExchangeLimit) {
  TestServer server(WithLogin([](const httplib::Request&, httplib::Response& res) {
    res.status = 409;
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset > 0) std::this_thread::sleep_for(20ms);
      return sink.write("x", 1);
    });
  }));
  Client c = LimitedClient(server.URL(), {.Timeout = 300ms, .ProgressStreamTimeout = 0s});
  auto st = WithinAWhile(
      [&](const auto& ctx) { return c.CreateAppInstance(ctx, NewAppInstanceInput{}); });
  ASSERT_FALSE(st.has_value());
  const auto* api = base::As<APIError>(st.error());
  ASSERT_NE(api, nullptr) << st.error().Text();
  EXPECT_EQ(api->StatusCode, 409);
  ASSERT_EQ(api->Messages.size(), 2u);
  EXPECT_EQ(api->Messages[0], "CreateAppInstance failed with status 409");
  EXPECT_THAT(api->Messages[1], MatchesRegex("x+"));
}

// n message lines of the given text length, numbered at their start.
std::string MessageLines(int n, std::size_t length) {
  std::string body;
  for (int i = 0; i < n; ++i) {
    std::string text = std::to_string(i) + ":";
    text.resize(length, 'm');
    body += R"({"data":{"message":")" + text + "\"}}\n";
  }
  return body;
}

// The first messages are kept up to their bound in bytes, whole and in
// order; the one that does not fit is kept cut to the room left, with its
// size; the others are counted in the error's last message. An error
// result's message comes first, outside the bound.
TEST(Messages, KeepTheFirstUpToTheirBoundCutTheNextAndCountTheRest) {
  static_assert(internal::kMaxKeptTextBytes == 64 * 1024);
  struct Case {
    std::string name;
    int lines;
    std::size_t length;
    std::size_t whole;
    std::size_t cut;      // bytes kept of the next one; 0: none is cut
    std::string counted;  // the error's last message; empty: every one is kept
    std::string after;    // a message line after the others
  };
  const std::vector<Case> cases = {
      {"exactly the bound", 64, 1024, 64, 0, ""},
      {"one line past the bound", 65, 1024, 64, 0, "(1 more message not kept)"},
      {"a line that would end past it", 66, 1000, 65, 536, ""},
      {"many more", 5000, 1000, 65, 536, "(4934 more messages not kept)"},
      // Kept in order: nothing after the cut one, though it would fit.
      {"a short one after", 66, 1000, 65, 536, "(1 more message not kept)",
       R"({"data":{"message":"short"}})"},
  };
  Client c = NewClientWithCredentials("http://127.0.0.1", "u", "p");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    http::Response resp{.StatusCode = 200,
                        .Body = MessageLines(k.lines, k.length) + k.after +
                                R"({"result":{"message":"failed","code":500}})"};
    auto apps = c.parseStreamingResponse(resp);
    auto instances = c.parseStreamingAppInstanceResponse(resp);
    ASSERT_FALSE(apps.has_value());
    ASSERT_FALSE(instances.has_value());
    const auto* app_error = base::As<APIError>(apps.error());
    const auto* instance_error = base::As<APIError>(instances.error());
    ASSERT_NE(app_error, nullptr) << apps.error().Text().substr(0, 200);
    ASSERT_NE(instance_error, nullptr) << instances.error().Text().substr(0, 200);

    std::vector<std::string> want;
    for (std::size_t i = 0; i < k.whole + (k.cut > 0 ? 1 : 0); ++i) {
      std::string text = std::to_string(i) + ":";
      text.resize(k.length, 'm');
      if (i == k.whole) {
        text = fmt::format("{}... (cut at {} of {} bytes)", text.substr(0, k.cut), k.cut, k.length);
      }
      want.push_back(text);
    }
    if (!k.counted.empty()) want.push_back(k.counted);
    EXPECT_TRUE(app_error->Messages == want) << app_error->Messages.size() << " messages";
    want.insert(want.begin(), "failed");
    EXPECT_TRUE(instance_error->Messages == want) << instance_error->Messages.size() << " messages";
  }
}

// A message past the bound, alone, still fails an App answer, and one
// before a failure marker still shows its beginning: cut, with its size.
TEST(Messages, OnePastTheBoundCountsAndIsKeptCut) {
  Client c = NewClientWithCredentials("http://127.0.0.1", "u", "p");
  const std::string over = R"({"data":{"message":")" + std::string(65537, 'a') + "\"}}\n";
  const std::string kept = std::string(65536, 'a') + "... (cut at 65536 of 65537 bytes)";
  auto apps = c.parseStreamingResponse({.StatusCode = 200, .Body = over});
  ASSERT_FALSE(apps.has_value());
  const auto* app_error = base::As<APIError>(apps.error());
  ASSERT_NE(app_error, nullptr);
  EXPECT_TRUE(app_error->Messages == std::vector<std::string>{kept});

  auto insts = c.parseStreamingAppInstanceResponse(
      {.StatusCode = 200, .Body = over + over + R"({"data":{"message":"CreateError"}})"});
  ASSERT_FALSE(insts.has_value());
  const auto* inst_error = base::As<APIError>(insts.error());
  ASSERT_NE(inst_error, nullptr);
  EXPECT_TRUE(inst_error->Messages ==
              (std::vector<std::string>{kept, "(2 more messages not kept)"}));
}

// A result's message is held to the bound too, and a message without end
// is read without holding it: only its first bytes and the look-ahead.
TEST(Messages, AResultMessageIsCutToTheBound) {
  internal::Discard<AppInstance> none;
  internal::StreamDecoder<AppInstance> decoder(none);
  http::Response head{.StatusCode = 200};
  ASSERT_TRUE(decoder.Begin(head));
  ASSERT_OK(decoder.Write(R"({"data":{"message":"Creating"}})"
                          "\n"
                          R"({"result":{"message":")"));
  const std::string mib(1 << 20, 'q');
  for (int i = 0; i < 64; ++i) ASSERT_OK(decoder.Write(mib));
  ASSERT_OK(decoder.Write(R"(","code":500}})"));
  auto st = decoder.Finish(head);
  ASSERT_FALSE(st.has_value());
  const auto* api = base::As<APIError>(st.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 500);
  ASSERT_EQ(api->Messages.size(), 2u);
  EXPECT_TRUE(api->Messages[0] == std::string(65536, 'q') + "... (cut at 65536 of " +
                                      std::to_string(64 << 20) + " bytes)");
  EXPECT_EQ(api->Messages[1], "Creating");
}

// Each text that the bound cuts is masked first: a secret that spans the
// cut is masked whole, and the cut moves before a mask it would split, so
// that no start of a secret is left readable. The bound of a refusal's body
// is the same, whether it was read whole or cut by the transport.
TEST(Messages, ACutLeavesNoStartOfASecret) {
  const std::string secret = "Xy7-SECRETPASSWORD-2027";
  mask::RegisterSecret(secret);
  Client c = NewClientWithCredentials("http://127.0.0.1", "u", "p");
  for (std::size_t at : {65500, 65520, 65530, 65532, 65535, 65536}) {
    SCOPED_TRACE(at);
    const std::string text = std::string(at, 'a') + secret + std::string(3000, 'b');
    auto apps = c.parseStreamingResponse(
        {.StatusCode = 200, .Body = R"({"data":{"message":")" + text + "\"}}"});
    ASSERT_FALSE(apps.has_value());
    const auto* api = base::As<APIError>(apps.error());
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->Messages.size(), 1u);
    const std::string& kept = api->Messages[0];
    EXPECT_EQ(kept.find("Xy7"), std::string::npos) << kept.substr(65480);
    EXPECT_THAT(kept, ::testing::EndsWith(" of " + std::to_string(text.size()) + " bytes)"));
    EXPECT_LE(kept.find("... (cut at "), 65536u);
    if (at > 65531) {
      // A mask that the cut would split is left out whole.
      EXPECT_THAT(kept, ::testing::StartsWith(std::string(at, 'a') + "... (cut at " +
                                              std::to_string(std::min<std::size_t>(at, 65536))));
    }

    for (std::size_t tail : {std::size_t{3000}, std::size_t{2} << 20}) {
      const std::string body = std::string(at, 'a') + secret + std::string(tail, 'b');
      auto refused = c.handleErrorResponse({.StatusCode = 403, .Body = body}, "ShowApp");
      const auto* api = base::As<APIError>(refused);
      ASSERT_NE(api, nullptr);
      ASSERT_EQ(api->Messages.size(), 2u);
      EXPECT_EQ(api->Messages[1].find("Xy7"), std::string::npos);
      EXPECT_LE(api->Messages[1].find("... (cut at "), 65536u);
    }
  }
}

// The cut falls between characters: a two-byte one that the bound would
// split is left out whole.
TEST(Messages, ACutLeavesNoPartOfACharacter) {
  Client c = NewClientWithCredentials("http://127.0.0.1", "u", "p");
  std::string text = "a";
  for (int i = 0; i < 40000; ++i) text += "\xc3\xa9";
  auto apps = c.parseStreamingResponse(
      {.StatusCode = 200, .Body = R"({"data":{"message":")" + text + "\"}}"});
  ASSERT_FALSE(apps.has_value());
  const auto* api = base::As<APIError>(apps.error());
  ASSERT_NE(api, nullptr);
  EXPECT_TRUE(api->Messages == std::vector<std::string>{text.substr(0, 65535) +
                                                        "... (cut at 65535 of 80001 bytes)"});
}

}  // namespace
}  // namespace tarnvelo::v2
