// Answers that would hold a run or its memory without end: bodies that the
// operations do not read, progress streams that never finish, error answers
// that trickle, and streams of messages without number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/context.h"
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
// order; the others are counted in the error's last message. An error
// result's message comes first, outside the bound.
TEST(Messages, KeepTheFirstUpToTheirBoundAndCountTheRest) {
  static_assert(internal::kMaxKeptMessageBytes == 64 * 1024);
  struct Case {
    std::string name;
    int lines;
    std::size_t length;
    std::size_t kept;
    std::string counted;  // the error's last message; empty: every one is kept
    std::string after;    // a message line after the others
  };
  const std::vector<Case> cases = {
      {"exactly the bound", 64, 1024, 64, ""},
      {"one line past the bound", 65, 1024, 64, "(1 more message not kept)"},
      {"a line that would end past it", 66, 1000, 65, "(1 more message not kept)"},
      {"many more", 5000, 1000, 65, "(4935 more messages not kept)"},
      // Kept in order: nothing after the first left out, though it would fit.
      {"a short one after", 66, 1000, 65, "(2 more messages not kept)",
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
    ASSERT_NE(app_error, nullptr) << apps.error().Text();
    ASSERT_NE(instance_error, nullptr) << instances.error().Text();

    std::vector<std::string> want;
    for (std::size_t i = 0; i < k.kept; ++i) {
      std::string text = std::to_string(i) + ":";
      text.resize(k.length, 'm');
      want.push_back(text);
    }
    if (!k.counted.empty()) want.push_back(k.counted);
    EXPECT_EQ(app_error->Messages, want);
    want.insert(want.begin(), "failed");
    EXPECT_EQ(instance_error->Messages, want);
  }
}

}  // namespace
}  // namespace tarnvelo::v2
