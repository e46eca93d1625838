// The transport against a loopback server: headers, body replay, retries
// and their give-up texts, the backoff, cancellation, body-read failures,
// redirects, proxies, silence, and the JSON line reader.
#include "http/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/context.h"
#include "http/redirect.h"
#include "json/lines.h"
#include "test_server.h"
#include "testing/scoped_env.h"
#include "testing/status_matchers.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using http::testing::TestServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

RetryOptions SmallRetries(std::int64_t max_retries = 3) {
  return RetryOptions{.MaxRetries = max_retries,
                      .InitialDelay = 1ms,
                      .MaxDelay = 2ms,
                      .Multiplier = 2,
                      .RetryableHTTPStatusCodes = {408, 429, 500, 502, 503, 504}};
}

struct Record {
  std::string Name;
  int Size = 0;
};
constexpr auto JsonFields(const Record*) {
  return std::tuple{json::Field("name", &Record::Name), json::Field("size", &Record::Size)};
}

class StaticToken final : public AuthProvider {
 public:
  base::Status Attach(const base::OperationContext&, Request& request) override {
    ++calls;
    request.Header.Set("Authorization", "Bearer tok");
    return {};
  }
  int calls = 0;
};

class FailingAuth final : public AuthProvider {
 public:
  base::Status Attach(const base::OperationContext&, Request&) override { return base::Fail(err); }
  base::Error err{"no token today"};
};

TEST(Transport, SendsJsonHeadersAndTheSameBodyOnEveryAttempt) {
  int answered = 0;
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    res.status = ++answered < 3 ? 503 : 200;
    res.set_content("done", "text/plain");
  });
  auto auth = std::make_shared<StaticToken>();
  auto transport = NewTransport(SmallRetries(), auth);
  // Large enough that libcurl would otherwise ask for "100 Continue".
  Record body{.Name = std::string(2 << 20, 'x') + "<&>", .Size = 7};
  base::OperationContext ctx;
  auto resp = transport.Call(ctx, "POST", server.URL() + "/x", body);
  ASSERT_OK(resp);
  EXPECT_EQ(resp->StatusCode, 200);
  EXPECT_EQ(resp->Body, "done");
  EXPECT_EQ(resp->Header.Get("content-type"), "text/plain");
  EXPECT_EQ(auth->calls, 1);  // credentials once per call, on every attempt

  std::string want_body =
      R"({"name":")" + std::string(2 << 20, 'x') + R"(\u003c\u0026\u003e","size":7})";
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/x");
    EXPECT_TRUE(r.body == want_body);
    std::vector<std::pair<std::string, std::string>> want_headers = {
        {"accept", "application/json"},
        {"authorization", "Bearer tok"},
        {"content-length", std::to_string(want_body.size())},
        {"content-type", "application/json"},
        {"host", "127.0.0.1:" + std::to_string(server.port())},
    };
    EXPECT_EQ(r.headers, want_headers);
  }
}

TEST(Transport, NoBodyStillSendsJsonHeaders) {
  TestServer server([](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  auto transport = NewTransport(SmallRetries(), nullptr);
  base::OperationContext ctx;
  auto resp = transport.Call(ctx, "POST", server.URL() + "/empty");
  ASSERT_OK(resp);
  EXPECT_EQ(resp->StatusCode, 204);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::pair<std::string, std::string>> want_headers = {
      {"accept", "application/json"},
      {"content-length", "0"},
      {"content-type", "application/json"},
      {"host", "127.0.0.1:" + std::to_string(server.port())},
  };
  EXPECT_EQ(requests[0].headers, want_headers);
}

TEST(Transport, RetriesOnlyTheListedStatuses) {
  struct Case {
    int status;
    int attempts;
    bool gives_up;
  };
  for (const Case& c : {Case{.status = 503, .attempts = 4, .gives_up = true},
                        Case{.status = 500, .attempts = 4, .gives_up = true},
                        Case{.status = 429, .attempts = 4, .gives_up = true},
                        Case{.status = 408, .attempts = 4, .gives_up = true},
                        Case{.status = 400, .attempts = 1}, Case{.status = 404, .attempts = 1},
                        Case{.status = 501, .attempts = 1}, Case{.status = 200, .attempts = 1}}) {
    SCOPED_TRACE(c.status);
    TestServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content("body", "text/plain");
    });
    auto transport = NewTransport(SmallRetries(), nullptr);
    base::OperationContext ctx;
    auto resp = transport.Call(ctx, "POST", server.URL() + "/r", Record{});
    EXPECT_EQ(server.Count("/r"), c.attempts);
    if (c.gives_up) {
      ASSERT_FALSE(resp.has_value());
      EXPECT_EQ(resp.error().Text(),
                "HTTP request failed: POST " + server.URL() + "/r giving up after 4 attempt(s)");
      EXPECT_EQ(resp.error().Cause()->Cause(), nullptr);
    } else {
      ASSERT_OK(resp);
      EXPECT_EQ(resp->StatusCode, c.status);
      EXPECT_EQ(resp->Body, "body");
    }
  }
}

TEST(Transport, RefusedConnectionGivesUpWithTheLastFailure) {
  int port = http::testing::ClosedPort();
  std::string url = "http://user:secret@127.0.0.1:" + std::to_string(port) + "/r";
  std::string shown = "http://user:xxxxx@127.0.0.1:" + std::to_string(port) + "/r";
  auto transport = NewTransport(SmallRetries(), nullptr);
  base::OperationContext ctx;
  auto resp = transport.Call(ctx, "POST", url, Record{});
  ASSERT_FALSE(resp.has_value());
  const std::string& text = resp.error().Text();
  EXPECT_THAT(text, StartsWith("HTTP request failed: POST " + shown +
                               " giving up after 4 attempt(s): "
                               "Post \"" +
                               shown + "\": "));
  EXPECT_THAT(text, HasSubstr("onnect"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("secret")));
  // The last failure stays reachable under the give-up error.
  ASSERT_NE(resp.error().Cause(), nullptr);
  ASSERT_NE(resp.error().Cause()->Cause(), nullptr);
  EXPECT_THAT(resp.error().Cause()->Cause()->Text(), StartsWith("Post \""));
}

TEST(Transport, StepFailuresAreWrapped) {
  base::OperationContext ctx;
  auto plain = NewTransport(SmallRetries(), nullptr);
  auto bad_url = plain.Call(ctx, "POST", "http://[::1", Record{});
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_THAT(bad_url.error().Text(),
              StartsWith("failed to create request: parse \"http://[::1\": "));

  auto bad_method = plain.Call(ctx, "PO ST", "http://127.0.0.1/", Record{});
  ASSERT_FALSE(bad_method.has_value());
  EXPECT_EQ(bad_method.error().Text(), "failed to create request: invalid method \"PO ST\"");

  auto failing = std::make_shared<FailingAuth>();
  auto with_auth = NewTransport(SmallRetries(), failing);
  auto no_auth = with_auth.Call(ctx, "POST", "http://127.0.0.1/", Record{});
  ASSERT_FALSE(no_auth.has_value());
  EXPECT_EQ(no_auth.error().Text(), "failed to attach auth: no token today");
  EXPECT_TRUE(base::Is(no_auth.error(), failing->err));

  std::vector<double> infinite{std::numeric_limits<double>::infinity()};
  auto bad_body = plain.Call(ctx, "POST", "http://127.0.0.1/", infinite);
  ASSERT_FALSE(bad_body.has_value());
  EXPECT_THAT(bad_body.error().Text(), StartsWith("failed to marshal request body: "));
}

TEST(Transport, UnsupportedSchemeIsAnExchangeFailure) {
  auto transport = NewTransport(SmallRetries(0), nullptr);
  base::OperationContext ctx;
  auto resp = transport.Call(ctx, "POST", "file:///etc/passwd", Record{});
  ASSERT_FALSE(resp.has_value());
  EXPECT_THAT(
      resp.error().Text(),
      StartsWith("HTTP request failed: POST file:///etc/passwd giving up after 1 attempt(s): "
                 "Post \"file:///etc/passwd\": "));
}

TEST(Backoff, TruncatedPowersCappedAndJittered) {
  using std::chrono::nanoseconds;
  const nanoseconds s = 1s;
  // Multiplier 1.5: factors 1, 1, 2.
  EXPECT_EQ(BackoffDelay(1.5, s, 30s, 0, 0), s);
  EXPECT_EQ(BackoffDelay(1.5, s, 30s, 1, 0), s);
  EXPECT_EQ(BackoffDelay(1.5, s, 30s, 2, 0), 2 * s);
  // The defaults: 1, 2, 4 s.
  EXPECT_EQ(BackoffDelay(2, s, 30s, 0, 0), 1s);
  EXPECT_EQ(BackoffDelay(2, s, 30s, 1, 0), 2s);
  EXPECT_EQ(BackoffDelay(2, s, 30s, 2, 0), 4s);
  // A maximum below the minimum wins every time.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(BackoffDelay(2, s, 300ms, n, 0), 300ms);
  // Jitter: delay * u * 0.1, truncated.
  EXPECT_EQ(BackoffDelay(2, s, 30s, 1, 0.5), 2100ms);
  EXPECT_EQ(BackoffDelay(2, nanoseconds(7), 30s, 0, 0.99), nanoseconds(7));
  EXPECT_EQ(BackoffDelay(2, nanoseconds(100), 30s, 0, 0.99), nanoseconds(109));
  // Huge attempt numbers stay at the maximum instead of overflowing.
  EXPECT_EQ(BackoffDelay(2, s, 30s, 200, 0), 30s);
  EXPECT_EQ(BackoffDelay(2, s, nanoseconds::max(), 70, 0), nanoseconds::max());
}

TEST(Backoff, TransportWaitsStayWithinTenPercent) {
  auto backoff = ExponentialBackoff(RetryOptions{.Multiplier = 2});
  for (int i = 0; i < 200; ++i) {
    auto n = i % 3;
    auto delay = std::chrono::nanoseconds(1s) * (1 << n);
    auto wait = backoff(1s, 30s, n, nullptr);
    EXPECT_GE(wait, delay);
    EXPECT_LT(wait, delay + delay / 10);
  }
}

TEST(Transport, CancelDuringRetryWaitEndsAtOnce) {
  TestServer server([](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  auto opts = SmallRetries();
  opts.InitialDelay = 1h;
  opts.MaxDelay = 1h;
  auto transport = NewTransport(opts, nullptr);
  base::OperationContext ctx;
  std::thread canceller([&] {
    server.WaitForCount("/w", 1);
    ctx.Cancel();
  });
  auto resp = transport.Call(ctx, "POST", server.URL() + "/w", Record{});
  canceller.join();
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Text(), "HTTP request failed: context canceled");
  EXPECT_TRUE(base::Is(resp.error(), base::ErrContextCanceled()));
  EXPECT_EQ(server.Count("/w"), 1);
}

TEST(Transport, CancelDuringSlowAnswerEndsTheTransfer) {
  TestServer* self = nullptr;
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    self->HoldUntilTeardown();
    res.status = 200;
  });
  self = &server;
  auto transport = NewTransport(SmallRetries(), nullptr);
  base::OperationContext ctx;
  std::thread canceller([&] {
    server.WaitForCount("/slow", 1);
    ctx.Cancel();
  });
  auto resp = transport.Call(ctx, "POST", server.URL() + "/slow", Record{});
  canceller.join();
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Text(), "HTTP request failed: context canceled");
  EXPECT_EQ(server.Count("/slow"), 1);
}

TEST(Transport, AlreadyCancelledContextSendsNothing) {
  TestServer server([](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  auto transport = NewTransport(SmallRetries(), nullptr);
  base::OperationContext ctx;
  ctx.Cancel();
  auto resp = transport.Call(ctx, "POST", server.URL() + "/c", Record{});
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Text(), "HTTP request failed: context canceled");
  EXPECT_EQ(server.Count("/c"), 0);
}

TEST(Sender, FailureAfterTheHeadersIsABodyError) {
  TestServer* self = nullptr;
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    res.status = 200;
    bool hang = req.path == "/hang";
    res.set_content_provider(100, "application/json",
                             [&, hang](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) {
                                 sink.write("0123456789", 10);
                                 return true;
                               }
                               if (hang) self->HoldUntilTeardown();
                               return false;  // cut the connection
                             });
  });
  self = &server;
  base::OperationContext ctx;
  HTTPClient client{.Timeout = 300ms};
  for (std::string path : {"/cut", "/hang"}) {
    SCOPED_TRACE(path);
    auto req = NewRequest("POST", server.URL() + path, "{}");
    ASSERT_TRUE(req.has_value());
    auto resp = Do(ctx, client, *req);
    ASSERT_OK(resp);
    EXPECT_EQ(resp->StatusCode, 200);
    EXPECT_EQ(resp->Body, "0123456789");
    ASSERT_TRUE(resp->BodyError.has_value());
    EXPECT_FALSE(resp->ReadBody().has_value());
    if (path == "/hang") {
      EXPECT_THAT(resp->BodyError->Text(), HasSubstr("timed out"));
    }
  }
}

TEST(Sender, TimeLimitBeforeTheHeadersIsAnExchangeFailure) {
  TestServer* self = nullptr;
  TestServer server(
      [&](const httplib::Request&, httplib::Response&) { self->HoldUntilTeardown(); });
  self = &server;
  auto transport = NewTransport(SmallRetries(1), nullptr, HTTPClient{.Timeout = 200ms});
  base::OperationContext ctx;
  auto resp = transport.Call(ctx, "POST", server.URL() + "/t", Record{});
  ASSERT_FALSE(resp.has_value());
  EXPECT_THAT(resp.error().Text(), StartsWith("HTTP request failed: POST " + server.URL() +
                                              "/t giving up after 2 attempt(s): Post \""));
  EXPECT_THAT(resp.error().Text(), HasSubstr("timed out"));
}

TEST(Sender, HeaderValuesCannotEndTheHeader) {
  TestServer server([](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  auto req = NewRequest("POST", server.URL() + "/h");
  ASSERT_TRUE(req.has_value());
  req->Header.Set("Authorization", "Bearer a\r\nX-Injected: 1");
  base::OperationContext ctx;
  auto resp = Do(ctx, HTTPClient{}, *req);
  ASSERT_FALSE(resp.has_value());
  EXPECT_THAT(resp.error().Text(), HasSubstr("invalid header field value for \"Authorization\""));
  EXPECT_THAT(resp.error().Text(), ::testing::Not(HasSubstr("Bearer")));
  EXPECT_EQ(server.Count("/h"), 0);
}

// Only 301, 302, 303, 307 and 308 are followed; the first three go on as
// GET without a body, the last two repeat the method and the body.
TEST(Sender, FollowsOnlyTheRedirectStatuses) {
  struct Case {
    int status;
    bool followed;
    std::string method;  // at /new
    std::string body;    // at /new
  };
  const std::string sent = R"({"name":"r","size":0})";
  const std::vector<Case> cases = {
      {300, false, "", ""},      {301, true, "GET", ""},    {302, true, "GET", ""},
      {303, true, "GET", ""},    {304, false, "", ""},      {305, false, "", ""},
      {307, true, "POST", sent}, {308, true, "POST", sent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TestServer server([&](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/old") {
        res.status = c.status;
        res.set_header("Location", "/new");
        return;
      }
      res.status = 200;
      res.set_content("arrived", "text/plain");
    });
    auto transport = NewTransport(SmallRetries(0), std::make_shared<StaticToken>());
    base::OperationContext ctx;
    auto resp = transport.Call(ctx, "POST", server.URL() + "/old", Record{.Name = "r"});
    ASSERT_OK(resp);
    auto requests = server.Requests();
    if (!c.followed) {
      EXPECT_EQ(resp->StatusCode, c.status);
      EXPECT_EQ(resp->Header.Get("Location"), "/new");
      EXPECT_EQ(requests.size(), 1u);
      continue;
    }
    EXPECT_EQ(resp->StatusCode, 200);
    EXPECT_EQ(resp->Body, "arrived");
    EXPECT_FALSE(resp->Header.Has("Location"));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/new");
    EXPECT_EQ(requests[1].method, c.method);
    EXPECT_EQ(requests[1].body, c.body);
    // The same origin: the credentials go along.
    EXPECT_THAT(requests[1].headers, ::testing::Contains(std::pair<std::string, std::string>(
                                         "authorization", "Bearer tok")));
  }
}

// Each hop starts from the request and URL of the one before: after a 303
// the request is a GET without a body, and a 307 repeats that GET, at a
// place resolved against the URL that answered it.
TEST(Sender, EachRedirectIsBuiltFromTheHopBefore) {
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/a/start") {
      res.status = 303;
      res.set_header("Location", "/b/next");
    } else if (req.path == "/b/next") {
      res.status = 307;
      res.set_header("Location", "last");
    } else {
      res.set_content("arrived", "text/plain");
    }
  });
  auto transport = NewTransport(SmallRetries(0), std::make_shared<StaticToken>());
  base::OperationContext ctx;
  auto resp = transport.Call(ctx, "POST", server.URL() + "/a/start", Record{.Name = "r"});
  ASSERT_OK(resp);
  EXPECT_EQ(resp->Body, "arrived");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"name":"r","size":0})");
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(requests[i].path);
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].body, "");
  }
  EXPECT_EQ(requests[1].path, "/b/next");
  EXPECT_EQ(requests[2].path, "/b/last");
}

TEST(Sender, RedirectsElsewhereAreRefusedAndRedirectsEndAfterTen) {
  TestServer other([](const httplib::Request&, httplib::Response& res) {
    res.set_content("elsewhere", "text/plain");
  });
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", req.path == "/away" ? other.URL() + "/there" : "/loop");
  });
  auto transport = NewTransport(SmallRetries(0), std::make_shared<StaticToken>());
  base::OperationContext ctx;
  auto away = transport.Call(ctx, "POST", server.URL() + "/away", Record{});
  ASSERT_FALSE(away.has_value());
  EXPECT_EQ(away.error().Text(), "HTTP request failed: POST " + server.URL() +
                                     "/away giving up after 1 attempt(s): Post \"" + server.URL() +
                                     "/away\": redirect to \"" + other.URL() +
                                     "/there\" refused: it leads to another scheme, host or port");
  EXPECT_EQ(other.Requests().size(), 0u);

  auto loop = transport.Call(ctx, "POST", server.URL() + "/loop", Record{});
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().Text(), "HTTP request failed: POST " + server.URL() +
                                     "/loop giving up after 1 attempt(s): Post \"" + server.URL() +
                                     "/loop\": stopped after 10 redirects");
  EXPECT_EQ(server.Count("/loop"), 11);
}

// Every request follows a redirect only within its own scheme, host and
// port.
TEST(Sender, SameOriginRedirectsOnly) {
  TestServer other([](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/next") {
      res.set_content("same place", "text/plain");
      return;
    }
    res.status = 308;
    res.set_header("Location", req.path == "/here" ? "/next" : other.URL() + "/x");
  });
  base::OperationContext ctx;
  for (std::string path : {"/here", "/away"}) {
    SCOPED_TRACE(path);
    auto req = NewRequest("POST", server.URL() + path, "{}");
    ASSERT_TRUE(req.has_value());
    auto resp = Do(ctx, HTTPClient{}, *req);
    if (path == "/here") {
      ASSERT_OK(resp);
      EXPECT_EQ(resp->Body, "same place");
      continue;
    }
    ASSERT_FALSE(resp.has_value());
    EXPECT_EQ(resp.error().Text(), "Post \"" + server.URL() + "/away\": redirect to \"" +
                                       other.URL() +
                                       "/x\" refused: it leads to another scheme, host or port");
  }
  EXPECT_EQ(other.Requests().size(), 0u);
}

// The user information of a refused target (a password, or a token alone)
// is masked in the failure, whatever shape the Location gives it.
TEST(Sender, ARefusedRedirectMasksTheTargetsUserInformation) {
  const std::string other = "127.0.0.1:" + std::to_string(testing::ClosedPort());
  struct Case {
    std::string location, shown, secret;
  } cases[] = {
      {"http://robot:Pa55-w0rd@" + other + "/x", "http://robot:xxxxx@" + other + "/x", "Pa55-w0rd"},
      {"http://t0ken-alone@" + other + "/x", "http://xxxxx@" + other + "/x", "t0ken-alone"},
      {"https://robot:pa%2Fss@" + other + "/x", "https://robot:xxxxx@" + other + "/x", "pa%2Fss"},
      {"//robot:Sch3me-less@" + other + "/x", "http://robot:xxxxx@" + other + "/x", "Sch3me-less"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    TestServer server([&](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", c.location);
    });
    auto req = NewRequest("POST", server.URL() + "/away", "{}");
    ASSERT_OK(req);
    base::OperationContext ctx;
    auto resp = Do(ctx, HTTPClient{}, *req);
    EXPECT_THAT(resp, testing_support::ErrorIs("Post \"" + server.URL() +
                                               "/away\": redirect to \"" + c.shown +
                                               "\" refused: it leads to another scheme, host or "
                                               "port"));
    EXPECT_THAT(resp, testing_support::ErrorIs(::testing::Not(HasSubstr(c.secret))));
  }
}

// A chain of redirects gets the one limit of its attempt, not one per hop:
// hops of 100 ms each under a limit of 350 ms fail on the fourth or so,
// where each would have fitted a limit of its own.
TEST(Sender, RedirectsShareTheTimeLimitOfTheirAttempt) {
  TestServer server([](const httplib::Request& req, httplib::Response& res) {
    int hop = std::stoi(req.path.substr(req.path.rfind('/') + 1));
    std::this_thread::sleep_for(100ms);
    if (hop == 10) {
      res.set_content("arrived", "text/plain");
      return;
    }
    res.status = 307;
    res.set_header("Location", "/hop/" + std::to_string(hop + 1));
  });
  auto req = NewRequest("POST", server.URL() + "/hop/0", "{}");
  ASSERT_OK(req);
  base::OperationContext ctx;
  auto resp = Do(ctx, HTTPClient{.Timeout = 350ms}, *req);
  EXPECT_THAT(resp, testing_support::ErrorIs(StartsWith("Post \"" + server.URL() +
                                                        "/hop/0\": Operation timed out after ")));
  EXPECT_THAT(resp, testing_support::ErrorIs(HasSubstr(" milliseconds with 0 bytes received")));
  EXPECT_LT(server.Requests().size(), 11u);
}

// A request that went round its redirects would go round them again: the
// loop is not retried, though a failed exchange otherwise is.
TEST(Transport, ARedirectLoopIsNotRetried) {
  TestServer server([](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/loop");
  });
  auto transport = NewTransport(SmallRetries(3), nullptr);
  base::OperationContext ctx;
  auto loop = transport.Call(ctx, "POST", server.URL() + "/loop", Record{});
  EXPECT_THAT(loop, testing_support::ErrorIs("HTTP request failed: POST " + server.URL() +
                                             "/loop giving up after 1 attempt(s): Post \"" +
                                             server.URL() + "/loop\": stopped after 10 redirects"));
  ASSERT_FALSE(loop.has_value());
  EXPECT_NE(base::As<TooManyRedirects>(loop.error()), nullptr);
  EXPECT_EQ(server.Count("/loop"), 11);
}

// A header line longer than libcurl holds, or headers past its bound on
// them all, fail the exchange in words that say so; a line just within
// the bound is read.
TEST(Sender, HeadersPastTheirBoundFailTheExchange) {
  struct Case {
    std::string name;
    std::size_t lines, line_size;
    std::optional<std::string> reason;  // none: the answer is read
  } cases[] = {
      {"one line of 200 KiB", 1, 200 << 10,
       "a header line of the answer is longer than 100 KiB, the most that is read"},
      {"one line just within", 1, (100 << 10) - 100, std::nullopt},
      {"400 lines of 1 KiB", 400, 1 << 10, "Too large response headers: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const httplib::Request&, httplib::Response& res) {
      for (std::size_t i = 0; i < c.lines; ++i) {
        res.set_header("X-Padding-" + std::to_string(i), std::string(c.line_size, 'a'));
      }
      res.set_content("{}", "application/json");
    });
    auto transport = NewTransport(SmallRetries(1), nullptr);
    base::OperationContext ctx;
    auto resp = transport.Call(ctx, "POST", server.URL() + "/h", Record{});
    if (!c.reason) {
      ASSERT_OK(resp);
      EXPECT_EQ(resp->Header.Get("X-Padding-0")->size(), c.line_size);
      continue;
    }
    EXPECT_THAT(resp,
                testing_support::ErrorIs(StartsWith("HTTP request failed: POST " + server.URL() +
                                                    "/h giving up after 2 attempt(s): Post \"" +
                                                    server.URL() + "/h\": " + *c.reason)));
  }
}

TEST(Redirect, OriginsAndReferences) {
  EXPECT_TRUE(SameOrigin("http://Host.example/a", "HTTP://host.example:80/b?q"));
  EXPECT_TRUE(SameOrigin("https://h/a", "https://h:443/"));
  EXPECT_FALSE(SameOrigin("http://h/a", "https://h/a"));
  EXPECT_FALSE(SameOrigin("http://h/a", "http://h:8080/a"));
  EXPECT_FALSE(SameOrigin("http://h/a", "http://h.evil/a"));
  EXPECT_EQ(ResolveReference("http://h:1/a/b?q", "c"), "http://h:1/a/c");
  EXPECT_EQ(ResolveReference("http://h:1/a/b", "/x?y"), "http://h:1/x?y");
  EXPECT_EQ(ResolveReference("http://h:1/a/b", "//o:2/p"), "http://o:2/p");
  EXPECT_EQ(ResolveReference("http://h/a", "https://o/p"), "https://o/p");
  auto bad = ResolveReference("http://h/a", "http://[::1/x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Text(),
              StartsWith(R"(failed to parse Location header "http://[::1/x": )"));
}

// A proxy named by the environment receives the request in absolute form.
TEST(Sender, HonoursProxyVariables) {
  TestServer proxy([](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content("via proxy", "text/plain");
  });
  auto resp = [&] {
    testing_support::ScopedEnv env{{"http_proxy", proxy.URL()}};
    auto transport = NewTransport(SmallRetries(0), nullptr);
    base::OperationContext ctx;
    return transport.Call(ctx, "POST", "http://tarnvelo.invalid/api/x", Record{});
  }();
  ASSERT_OK(resp);
  EXPECT_EQ(resp->Body, "via proxy");
  auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].path, HasSubstr("tarnvelo.invalid/api/x"));
}

// Nothing goes to standard output or standard error, neither on success
// nor while retrying.
TEST(Transport, WritesNothing) {
  TestServer server([](const httplib::Request& req, httplib::Response& res) {
    res.status = req.path == "/ok" ? 200 : 503;
    res.set_content("some body text", "text/plain");
  });
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(capture), 1);
  dup2(fileno(capture), 2);
  {
    auto transport = NewTransport(SmallRetries(), nullptr);
    base::OperationContext ctx;
    (void)transport.Call(ctx, "POST", server.URL() + "/ok", Record{});
    (void)transport.Call(ctx, "POST", server.URL() + "/busy", Record{});
    (void)transport.Call(
        ctx, "POST", "http://127.0.0.1:" + std::to_string(http::testing::ClosedPort()), Record{});
  }
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  std::fseek(capture, 0, SEEK_END);
  long written = std::ftell(capture);
  std::fclose(capture);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(server.Count("/busy"), 4);
}

// The user name stays readable; the password, or a token standing alone
// as the user information, does not, whatever it holds.
TEST(RedactURL, MasksThePasswordOrTokenOfTheUserInformation) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"https://u:p@h:1/a?b#c", "https://u:xxxxx@h:1/a?b#c"},
           Case{"https://u:@h/", "https://u:xxxxx@h/"},
           Case{"https://a:b@c@h/", "https://a:xxxxx@h/"},
           Case{"http://proxysecret@127.0.0.1:1/", "http://xxxxx@127.0.0.1:1/"},
           // What a URL reader takes for the end of the authority, in the
           // password: the user information runs to the last '@'.
           Case{"http://puser:proxy/secret@127.0.0.1:3128", "http://puser:xxxxx@127.0.0.1:3128"},
           Case{"http://user:p?a#s s@h:1/x", "http://user:xxxxx@h:1/x"},
           Case{"socks5h://tok/en@h:1080", "socks5h://xxxxx@h:1080"},
           // So an '@' after the host hides the host too.
           Case{"https://h/a@b", "https://xxxxx@b"},
           // No scheme: a proxy value as GARM may pass it.
           Case{"puser:proxysecret@[bad", "puser:xxxxx@[bad"},
           Case{"//u:p@h", "//u:xxxxx@h"},
           Case{"user:pa://ss@h", "user:xxxxx@h"},
           Case{"http://@h/", "http://@h/"},
           Case{"127.0.0.1:3128", "127.0.0.1:3128"},
           Case{"not a url", "not a url"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RedactURL(c.in), c.out);
  }
}

TEST(ParseJSONLines, SplitsValuesAndReportsBrokenInput) {
  struct Case {
    std::string body;
    std::vector<std::string> values;
    std::string error;  // empty: success
  };
  for (const Case& c : {
           Case{"", {}, ""},
           Case{"\n\n  \n", {}, ""},
           Case{"{\"a\":1}\n\n{\"b\":2}\n", {R"({"a":1})", R"({"b":2})"}, ""},
           Case{"{\"a\":1}{\"b\":[2]}", {R"({"a":1})", R"({"b":[2]})"}, ""},
           // Escaped quotes and runs of backslashes inside strings.
           Case{R"({"a":"\\"}{"b":"\"}{"}  "s\\\"t" 7)",
                {R"({"a":"\\"})", R"({"b":"\"}{"})", R"("s\\\"t")", "7"},
                ""},
           Case{"{\"a\":1}\n{\"b\":", {R"({"a":1})"}, "failed to decode JSON line: unexpected EOF"},
           Case{"{\"a\":1}\n{\"b\" 2}", {R"({"a":1})"}, "failed to decode JSON line: "},
       }) {
    SCOPED_TRACE(c.body);
    std::vector<std::string> got;
    auto st = json::ParseJSONLines(c.body, [&](std::string_view raw) -> base::Status {
      got.emplace_back(raw);
      return {};
    });
    EXPECT_EQ(got, c.values);
    if (c.error.empty()) {
      EXPECT_OK(st);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_THAT(st.error().Text(), StartsWith(c.error));
      EXPECT_NE(st.error().Cause(), nullptr);
    }
  }
}

TEST(ParseJSONLines, HandlerErrorIsReturnedUnchanged) {
  base::Error stop("stop here");
  int seen = 0;
  auto st = json::ParseJSONLines("1 2 3", [&](std::string_view) -> base::Status {
    if (++seen == 2) return base::Fail(stop);
    return {};
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().SameAs(stop));
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace http
