// The token login: its answers, the hour-long cache on an injected clock,
// and one login for many threads at once.
#include "tarnvelo/v2/auth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "base/context.h"
#include "mask/registry.h"
#include "tarnvelo/v2/client.h"
#include "test_server.h"
#include "testing/status_matchers.h"

namespace tarnvelo::v2 {
namespace {

using namespace std::chrono_literals;
using http::testing::TestServer;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing_support::ErrorIs;

// A clock that moves only when the test says so.
struct FakeClock {
  std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} +
                                                         1000h};
  UsernamePasswordProvider::Clock Func() {
    return [this] { return now.load(); };
  }
  void Advance(std::chrono::nanoseconds d) { now = now.load() + d; }
};

Client ClientFor(const std::string& url, const std::string& password = "s3cret-pw") {
  Client c = NewClientWithCredentials(url, "user", password);
  c.RetryOpts.MaxRetries = 0;
  return c;
}

TEST(UsernamePasswordProvider, LogsInOncePerHour) {
  TestServer server(http::testing::WithLogin(
      [](const httplib::Request&, httplib::Response& res) { res.status = 404; }));
  auto provider = NewUsernamePasswordProvider(server.URL() + "/", "user", "pw");
  EXPECT_EQ(provider->BaseURL, server.URL());
  FakeClock clock;
  provider->SetClock(clock.Func());
  Client c = ClientFor(server.URL());
  c.AuthProvider = provider;
  base::OperationContext ctx;
  const std::string login = "/api/v1/login";

  ASSERT_TRUE(c.DeleteApp(ctx, AppKey{.Organization = "o"}, "R").has_value());
  clock.Advance(59min);
  ASSERT_TRUE(c.DeleteApp(ctx, AppKey{.Organization = "o"}, "R").has_value());
  EXPECT_EQ(server.Count(login), 1);
  clock.Advance(1min);  // exactly an hour after the login: no longer valid
  ASSERT_TRUE(c.DeleteApp(ctx, AppKey{.Organization = "o"}, "R").has_value());
  EXPECT_EQ(server.Count(login), 2);
  clock.Advance(1h - 1ns);
  ASSERT_TRUE(c.DeleteApp(ctx, AppKey{.Organization = "o"}, "R").has_value());
  EXPECT_EQ(server.Count(login), 2);
}

TEST(UsernamePasswordProvider, LoginAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // after "ShowApp failed: failed to attach auth: failed to get token: "
  };
  const std::vector<Case> cases = {
      {201, R"({"token":"t"})", R"(login failed with status 201: {"token":"t"})"},
      {401, "bad credentials", "login failed with status 401: bad credentials"},
      {200, "not json", "error parsing JSON (status 200): *"},
      {200, R"({"token":5})", "error parsing JSON (status 200): json: cannot unmarshal number*"},
  };
  int status = 0;
  std::string body;
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  });
  Client c = ClientFor(server.URL());
  base::OperationContext ctx;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    status = k.status;
    body = k.body;
    auto r = c.ShowApp(ctx, AppKey{.Organization = "o"}, "R");
    ASSERT_FALSE(r.has_value());
    std::string want = "ShowApp failed: failed to attach auth: failed to get token: " + k.error;
    if (want.ends_with('*')) {
      EXPECT_THAT(r.error().Text(), ::testing::StartsWith(want.substr(0, want.size() - 1)));
    } else {
      EXPECT_EQ(r.error().Text(), want);
    }
    EXPECT_THAT(r.error().Text(), Not(HasSubstr("s3cret-pw")));
  }
  // A failed login is not retried, and no other request went out.
  EXPECT_EQ(server.Count("/api/v1/login"), static_cast<int>(cases.size()));
  EXPECT_EQ(server.Requests().size(), cases.size());
}

// A refusal that echoes the password where the 64 KiB bound falls shows no
// part of it, and says how much it left out.
TEST(UsernamePasswordProvider, ALongRefusalIsCutWithoutLeavingPartOfThePassword) {
  const std::string password = "Xy7-SECRETPASSWORD-2027";
  mask::RegisterSecret(password);  // as reading the credentials does
  std::string body;
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(body, "text/plain");
  });
  Client c = ClientFor(server.URL(), password);
  base::OperationContext ctx;
  for (std::size_t at : {65520, 65530, 65535}) {
    SCOPED_TRACE(at);
    body = std::string(at, 'a') + password + std::string(3000, 'b');
    auto r = c.ShowApp(ctx, AppKey{.Organization = "o"}, "R");
    EXPECT_THAT(r, ErrorIs(AllOf(Not(HasSubstr("Xy7")),
                                 EndsWith(" of " + std::to_string(body.size()) + " bytes)"))));
  }
}

TEST(UsernamePasswordProvider, EmptyTokenSendsNoAuthorizationAndIsNotCached) {
  TestServer server([](const httplib::Request& req, httplib::Response& res) {
    res.status = 200;
    if (req.path == "/api/v1/login") res.set_content(R"({"other":1})", "application/json");
  });
  Client c = ClientFor(server.URL(), "");
  base::OperationContext ctx;
  ASSERT_TRUE(c.DeleteApp(ctx, AppKey{.Organization = "o"}, "R").has_value());
  ASSERT_TRUE(c.DeleteApp(ctx, AppKey{.Organization = "o"}, "R").has_value());
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/api/v1/login");
  EXPECT_EQ(requests[0].body, R"({"password":"","username":"user"})");
  EXPECT_EQ(requests[2].path, "/api/v1/login");
  for (const auto& r : requests) {
    for (const auto& [name, value] : r.headers) EXPECT_NE(name, "authorization");
  }
}

// The login follows a redirect within its own scheme, host and port only;
// the password is never sent anywhere else.
TEST(UsernamePasswordProvider, LoginRedirectsStayAtTheSameOrigin) {
  TestServer elsewhere([](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"token":"stolen"})", "application/json");
  });
  bool away = false;
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/login") {
      res.status = 308;
      res.set_header("Location", away ? elsewhere.URL() + "/login" : "/api/v2/login");
    } else if (req.path == "/api/v2/login") {
      res.set_content(R"({"token":"tok"})", "application/json");
    }
  });
  base::OperationContext ctx;
  auto same = NewUsernamePasswordProvider(server.URL(), "user", "s3cret-pw");
  auto token = same->getToken(ctx);
  ASSERT_OK(token);
  EXPECT_EQ(*token, "tok");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, R"({"password":"s3cret-pw","username":"user"})");

  away = true;
  auto other = NewUsernamePasswordProvider(server.URL(), "user", "s3cret-pw");
  auto refused = other->getToken(ctx);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(),
            "Post \"" + server.URL() + "/api/v1/login\": redirect to \"" + elsewhere.URL() +
                "/login\" refused: it leads to another scheme, host or port");
  EXPECT_EQ(elsewhere.Requests().size(), 0u);
}

TEST(UsernamePasswordProvider, UnreachableLoginHidesThePassword) {
  std::string url = "http://admin:url-pw@127.0.0.1:" + std::to_string(http::testing::ClosedPort());
  Client c = ClientFor(url);
  base::OperationContext ctx;
  auto r = c.ShowApps(ctx, AppKey{.Organization = "o"}, "R");
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().Text(),
              ::testing::StartsWith("ShowApps failed: failed to attach auth: failed to get token: "
                                    "Post \"http://admin:xxxxx@127.0.0.1:"));
  EXPECT_THAT(r.error().Text(), Not(HasSubstr("url-pw")));
  EXPECT_THAT(r.error().Text(), Not(HasSubstr("s3cret-pw")));
}

// Every thread finds the token expired at once, under the read lock; only
// the first one to get the write lock logs in again.
TEST(UsernamePasswordProvider, ManyThreadsOneLogin) {
  constexpr int kThreads = 16;
  TestServer server(
      http::testing::WithLogin([](const httplib::Request&, httplib::Response&) {}, "shared"));
  auto provider = NewUsernamePasswordProvider(server.URL(), "user", "pw");
  std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} +
                                                         1000h};
  std::latch all_checked(kThreads);
  std::atomic<bool> armed{false};
  std::atomic<int> gated{0};
  provider->SetClock([&] {
    // The first reading of each thread waits until all have made theirs.
    if (armed && gated.fetch_add(1) < kThreads) all_checked.arrive_and_wait();
    return now.load();
  });
  base::OperationContext ctx;
  http::Request first{.Method = "POST", .URL = "http://unused"};
  ASSERT_TRUE(provider->Attach(ctx, first).has_value());
  now = now.load() + 2h;
  armed = true;

  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      http::Request req{.Method = "POST", .URL = "http://unused"};
      if (provider->Attach(ctx, req))
        seen[i] = std::string(req.Header.Get("Authorization").value_or(""));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(server.Count("/api/v1/login"), 2);
  for (const auto& s : seen) EXPECT_EQ(s, "Bearer shared");
}

}  // namespace
// Client::Login is the login of the first request, and only that: what the
// platform answered carries LoginAnswered, an exchange that got no answer
// does not.
TEST(ClientLogin, TellsAnAnsweredLoginFromOneThatGotNoAnswer) {
  int status = 200;
  std::string body = R"({"token":"t0k3n-of-the-login"})";
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  });
  base::OperationContext ctx;
  {
    Client c = ClientFor(server.URL());
    EXPECT_THAT(c.Login(ctx), testing_support::IsOkAndHolds(true));
    // The token is held: a second Login sends nothing.
    EXPECT_THAT(c.Login(ctx), testing_support::IsOkAndHolds(true));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/api/v1/login");
  }
  body = R"({"other":1})";
  EXPECT_THAT(ClientFor(server.URL()).Login(ctx), testing_support::IsOkAndHolds(false));

  struct Case {
    int status;
    std::string body;
    std::string error;
  } refused[] = {
      {401, "bad credentials",
       "failed to get token: login failed with status 401: bad credentials"},
      {200, "not json", "failed to get token: error parsing JSON (status 200): "},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.body);
    status = k.status;
    body = k.body;
    auto r = ClientFor(server.URL()).Login(ctx);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().Text(), ::testing::StartsWith(k.error));
    const auto* answered = base::As<LoginAnswered>(r.error());
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(answered->StatusCode, k.status);
  }

  auto unreachable =
      ClientFor("http://127.0.0.1:" + std::to_string(http::testing::ClosedPort())).Login(ctx);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_THAT(unreachable.error().Text(), ::testing::StartsWith("failed to get token: Post "));
  EXPECT_EQ(base::As<LoginAnswered>(unreachable.error()), nullptr);
}

}  // namespace tarnvelo::v2
