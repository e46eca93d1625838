// The time limit that WithHTTPClient gives the client: it bounds every
// attempt of an operation, before and after the answer's headers, but not
// the login, which keeps its own client; for the progress stream of an App
// instance's creation it bounds the headers and then only silence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/context.h"
#include "http/sender.h"
#include "tarnvelo/v2/client.h"
#include "test_server.h"
#include "testing/status_matchers.h"

namespace tarnvelo::v2 {
namespace {

using namespace std::chrono_literals;
using http::testing::TestServer;
using http::testing::WithLogin;
using ::testing::MatchesRegex;

constexpr char kShowApp[] = "/api/v1/auth/ctrl/ShowApp";
constexpr char kShowAppInst[] = "/api/v1/auth/ctrl/ShowAppInst";
constexpr char kCreateApp[] = "/api/v1/auth/ctrl/CreateApp";
constexpr char kCreateAppInst[] = "/api/v1/auth/ctrl/CreateAppInst";

Client LimitedClient(const std::string& url) {
  Client c =
      NewClientWithCredentials(url, "u", "p", WithHTTPClient(http::HTTPClient{.Timeout = 200ms}));
  c.RetryOpts.MaxRetries = 1;
  c.RetryOpts.InitialDelay = 1ms;
  c.RetryOpts.MaxDelay = 1ms;
  return c;
}

// A regular expression that matches text literally.
std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\.^$|()[]{}*+?").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Answers every call but the login with one JSON line and then holds the
// body open until the test ends; *self is the server, set once it runs.
TestServer::Handler OneLineThenSilence(TestServer** self, const std::string& json) {
  return WithLogin([self, line = json + "\n"](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [self, line](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset > 0) (*self)->HoldUntilTeardown();
                                       return sink.write(line.data(), line.size());
                                     });
  });
}

TEST(TimeLimit, AnAnswerThatDoesNotBeginInTimeFailsEveryAttempt) {
  TestServer* self = nullptr;
  TestServer server(
      WithLogin([&](const httplib::Request&, httplib::Response&) { self->HoldUntilTeardown(); }));
  self = &server;
  Client c = LimitedClient(server.URL());
  base::OperationContext ctx;
  auto app = c.ShowApp(ctx, AppKey{.Organization = "o", .Name = "n", .Version = "1"}, "R");
  ASSERT_FALSE(app.has_value());
  std::string url = server.URL() + kShowApp;
  EXPECT_THAT(app.error().Text(),
              MatchesRegex(Literal("ShowApp failed: HTTP request failed: POST " + url +
                                   " giving up after 2 attempt(s): Post \"" + url +
                                   "\": Operation timed out after ") +
                           "[0-9]+ milliseconds with 0 bytes received"));
  EXPECT_EQ(server.Count(kShowApp), 2);
  EXPECT_EQ(server.Count("/api/v1/login"), 1);
}

TEST(TimeLimit, AnAnswerThatStallsInItsBodyIsAReadFailure) {
  TestServer* self = nullptr;
  TestServer server(OneLineThenSilence(&self, R"({"data":{"state":"Ready"}})"));
  self = &server;
  Client c = LimitedClient(server.URL());
  base::OperationContext ctx;
  auto list = c.ShowAppInstances(ctx, AppInstanceKey{.Organization = "o"}, "R");
  ASSERT_FALSE(list.has_value());
  // A 200 is an answer: the stalled body is not retried.
  EXPECT_THAT(list.error().Text(),
              MatchesRegex(Literal("ShowAppInstances failed to parse response: failed to read "
                                   "response body: Operation timed out after ") +
                           "[0-9]+ milliseconds with [0-9]+ bytes received"));
  EXPECT_EQ(server.Count(kShowAppInst), 1);
}

TEST(TimeLimit, TheLoginIsNotBoundByTheClientsLimit) {
  TestServer server([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/login") {
      // Three times the client's limit, far below the login's own.
      std::this_thread::sleep_for(600ms);
      res.set_content(R"({"token":"tok"})", "application/json");
      return;
    }
    res.set_content(R"({"data":{"key":{"organization":"o","name":"i"}}})", "application/json");
  });
  Client c = LimitedClient(server.URL());
  base::OperationContext ctx;
  auto list = c.ShowAppInstances(ctx, AppInstanceKey{.Organization = "o"}, "R");
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Key.Name, "i");
}

// Takes a body, and is slow with its first piece: slower than the time
// limit of the exchange.
class SlowFirstPiece final : public http::BodySink {
 public:
  explicit SlowFirstPiece(std::chrono::milliseconds delay) : delay_(delay) {}
  bool Begin(const http::Response&) override { return true; }
  base::Status Write(std::string_view) override {
    if (pieces++ == 0) std::this_thread::sleep_for(delay_);
    return {};
  }
  int pieces = 0;

 private:
  std::chrono::milliseconds delay_;
};

// libcurl reads many pieces of a body in one round before it looks at its
// limit; the limit is looked at before every piece, so that a body that
// streams without pause, and a decoder that is slow with it, cannot take
// the exchange past its limit. The first piece alone takes longer than the
// limit, and every later one is already waiting on the connection.
TEST(TimeLimit, NoBodyPieceIsTakenOnceTheLimitIsOver) {
  TestServer server([](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(8 << 20, 'x'), "text/plain");
  });
  auto request = http::NewRequest("GET", server.URL() + "/big");
  ASSERT_OK(request);
  SlowFirstPiece sink(300ms);
  base::OperationContext ctx;
  auto resp = http::Do(ctx, {.Timeout = 100ms, .BufferSize = 16 * 1024}, *request, &sink);
  ASSERT_OK(resp);
  ASSERT_TRUE(resp->BodyError.has_value());
  EXPECT_THAT(resp->BodyError->Text(),
              MatchesRegex("Operation timed out after [0-9]+ milliseconds with [0-9]+ bytes "
                           "received"));
  EXPECT_EQ(sink.pieces, 1);
}

// Progress lines every 50 ms, each stream as a whole three times the
// client's 200 ms limit (a listing gets the same answer for ever).
TestServer::Handler Trickle(int lines) {
  return WithLogin([lines](const httplib::Request& req, httplib::Response& res) {
    int total = req.path == kShowAppInst ? 1000 : lines;
    res.set_chunked_content_provider("application/json",
                                     [total, n = 0](std::size_t, httplib::DataSink& sink) mutable {
                                       if (n++ == total) {
                                         sink.done();
                                         return true;
                                       }
                                       if (n > 1) std::this_thread::sleep_for(50ms);
                                       std::string line = R"({"data":{"message":"Creating"}})"
                                                          "\n";
                                       return sink.write(line.data(), line.size());
                                     });
  });
}

TEST(TimeLimit, ProgressStreamsRunAsLongAsBytesKeepComing) {
  TestServer server(Trickle(12));
  Client c = LimitedClient(server.URL());
  base::OperationContext ctx;
  auto app = c.CreateApp(ctx, NewAppInput{.Region = "R"});
  EXPECT_OK(app);
  auto inst = c.CreateAppInstance(ctx, NewAppInstanceInput{.Region = "R"});
  EXPECT_OK(inst);
  EXPECT_EQ(server.Count(kCreateApp), 1);
  EXPECT_EQ(server.Count(kCreateAppInst), 1);

  // Every other exchange keeps its limit for the whole answer.
  auto list = c.ShowAppInstances(ctx, AppInstanceKey{.Organization = "o"}, "R");
  ASSERT_FALSE(list.has_value());
  EXPECT_THAT(list.error().Text(),
              MatchesRegex(".*Operation timed out after [0-9]+ milliseconds.*"));
}

TEST(TimeLimit, AProgressStreamThatFallsSilentFails) {
  TestServer* self = nullptr;
  TestServer server(OneLineThenSilence(&self, R"({"data":{"message":"Creating"}})"));
  self = &server;
  Client c = LimitedClient(server.URL());
  base::OperationContext ctx;
  auto inst = c.CreateAppInstance(ctx, NewAppInstanceInput{.Region = "R"});
  ASSERT_FALSE(inst.has_value());
  EXPECT_THAT(inst.error().Text(),
              MatchesRegex(Literal("CreateAppInstance failed to parse response: failed to read "
                                   "response body: Operation timed out: no data received for ") +
                           "[0-9]+ milliseconds \\(32 bytes received\\)"));
  // An answer is not retried.
  EXPECT_EQ(server.Count(kCreateAppInst), 1);
}

TEST(TimeLimit, AProgressStreamMustBeginInTime) {
  TestServer* self = nullptr;
  TestServer server(
      WithLogin([&](const httplib::Request&, httplib::Response&) { self->HoldUntilTeardown(); }));
  self = &server;
  Client c = LimitedClient(server.URL());
  base::OperationContext ctx;
  auto inst = c.CreateAppInstance(ctx, NewAppInstanceInput{.Region = "R"});
  ASSERT_FALSE(inst.has_value());
  std::string url = server.URL() + kCreateAppInst;
  EXPECT_THAT(inst.error().Text(),
              MatchesRegex(Literal("CreateAppInstance failed: HTTP request failed: POST " + url +
                                   " giving up after 2 attempt(s): Post \"" + url +
                                   "\": Operation timed out after ") +
                           "[0-9]+ milliseconds with 0 bytes received"));
  EXPECT_EQ(server.Count(kCreateAppInst), 2);
}

}  // namespace
}  // namespace tarnvelo::v2
