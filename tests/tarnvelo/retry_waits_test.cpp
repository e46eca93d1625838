// The retry waits that the client's default options give, recorded by the
// context instead of slept, and an answer that succeeds after a 429.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "tarnvelo/v2/client.h"
#include "test_server.h"
#include "testing/status_matchers.h"

namespace tarnvelo::v2 {
namespace {

using namespace std::chrono_literals;
using http::testing::TestServer;
using http::testing::WithLogin;
using Waits = std::vector<std::chrono::nanoseconds>;

constexpr char kShowApp[] = "/api/v1/auth/ctrl/ShowApp";
constexpr char kShowAppInst[] = "/api/v1/auth/ctrl/ShowAppInst";
const AppKey kAppKey{.Organization = "o", .Name = "n", .Version = "1"};

// Wait n of the defaults: 2^n seconds plus up to 10 %.
void ExpectDefaultWaits(const Waits& waits, std::size_t count) {
  ASSERT_EQ(waits.size(), count);
  for (std::size_t n = 0; n < count; ++n) {
    std::chrono::nanoseconds delay = 1s * (1 << n);
    EXPECT_GE(waits[n], delay) << "wait " << n;
    EXPECT_LT(waits[n], delay + delay / 10) << "wait " << n;
  }
}

TEST(DefaultRetries, WaitOneTwoAndFourSecondsThenGiveUp) {
  TestServer server(
      WithLogin([](const httplib::Request&, httplib::Response& res) { res.status = 503; }));
  Client c = NewClientWithCredentials(server.URL(), "u", "p");
  Waits waits;
  base::OperationContext ctx;
  ctx.SetSleeper([&](std::chrono::nanoseconds d) { waits.push_back(d); });

  auto app = c.ShowApp(ctx, kAppKey, "R");
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().Text(), "ShowApp failed: HTTP request failed: POST " + server.URL() +
                                    kShowApp + " giving up after 4 attempt(s)");
  EXPECT_EQ(server.Count(kShowApp), 4);
  ExpectDefaultWaits(waits, 3);
}

// The 429's body is not part of the answer, and the credentials of the one
// login go out on both attempts.
TEST(DefaultRetries, AnAnswerAfterA429IsTheResult) {
  int answered = 0;
  TestServer server(WithLogin([&](const httplib::Request& req, httplib::Response& res) {
    if (++answered % 2 == 1) {
      res.status = 429;
      res.set_content(R"({"data":{"key":{"organization":"o","name":"slow-down"}}})"
                      "\n",
                      "application/json");
      return;
    }
    res.status = 200;
    res.set_content(req.path == kShowApp
                        ? R"({"data":{"key":{"organization":"o","name":"n","version":"1"}}})"
                          "\n"
                        : R"({"data":{"key":{"organization":"o","name":"a"},"state":"Ready"}})"
                          "\n"
                          R"({"data":{"key":{"organization":"o","name":"b"}}})"
                          "\n",
                    "application/json");
  }));
  Client c = NewClientWithCredentials(server.URL(), "u", "p");
  Waits waits;
  base::OperationContext ctx;
  ctx.SetSleeper([&](std::chrono::nanoseconds d) { waits.push_back(d); });

  auto app = c.ShowApp(ctx, kAppKey, "R");
  ASSERT_OK(app);
  EXPECT_EQ(app->Key.Name, "n");
  EXPECT_EQ(server.Count(kShowApp), 2);
  ExpectDefaultWaits(waits, 1);

  // A streamed listing starts over with the answer that is kept.
  waits.clear();
  auto listed = c.ShowAppInstances(ctx, AppInstanceKey{.Organization = "o"}, "R");
  ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].Key.Name, "a");
  EXPECT_EQ((*listed)[0].State, "Ready");
  EXPECT_EQ((*listed)[1].Key.Name, "b");
  EXPECT_EQ(server.Count(kShowAppInst), 2);
  ExpectDefaultWaits(waits, 1);

  // Each call's two attempts are the same request under the one login.
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].path, "/api/v1/login");
  EXPECT_THAT(requests[1].headers, ::testing::Contains(std::pair<std::string, std::string>(
                                       "authorization", "Bearer tok")));
  for (std::size_t first : {1u, 3u}) {
    EXPECT_EQ(requests[first].path, requests[first + 1].path);
    EXPECT_EQ(requests[first].body, requests[first + 1].body);
    EXPECT_EQ(requests[first].headers, requests[first + 1].headers);
  }
}

}  // namespace
}  // namespace tarnvelo::v2
