// The bounds on what an answer's body may hold: whole answers fail past
// theirs, error answers are cut for their text, endless bodies end at the
// bound, and the login's answer has a bound of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "http/sender.h"
#include "tarnvelo/v2/auth.h"
#include "tarnvelo/v2/client.h"
#include "test_server.h"
#include "testing/status_matchers.h"

namespace http {
namespace {

using http::testing::TestServer;

// "/fixed/<status>/<bytes>" answers with that many bytes and their length;
// "/endless/<status>" answers with chunks for as long as the client reads.
void Answer(const httplib::Request& req, httplib::Response& res) {
  std::vector<std::string> parts;
  for (std::size_t pos = 1; pos <= req.path.size();) {
    auto next = req.path.find('/', pos);
    if (next == std::string::npos) next = req.path.size();
    parts.push_back(req.path.substr(pos, next - pos));
    pos = next + 1;
  }
  res.status = std::stoi(parts.at(1));
  if (parts[0] == "fixed") {
    res.set_content(std::string(std::stoul(parts.at(2)), 'x'), "text/plain");
    return;
  }
  res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
    static const std::string chunk(64 << 10, 'y');
    return sink.write(chunk.data(), chunk.size());
  });
}

base::Result<Response> Fetch(const std::string& url, std::optional<ExchangeLimits> limits) {
  auto req = NewRequest("POST", url, "{}");
  if (!req) return base::Fail(req.error());
  if (limits) req->Limits = *limits;
  base::OperationContext ctx;
  return Do(ctx, HTTPClient{}, *req);
}

TEST(BodyLimits, WholeAnswersFailPastTheirBoundAndErrorAnswersAreCut) {
  TestServer server(Answer);
  const ExchangeLimits small{.MaxBody = 1000, .MaxErrorBody = 100};
  struct Case {
    std::string path;
    std::string body;                  // what the response holds
    std::optional<std::string> error;  // its BodyError
  };
  const std::string cut = std::string(100, 'x') + "... (cut at 100 bytes)";
  const std::vector<Case> cases = {
      {"/fixed/200/1000", std::string(1000, 'x'), std::nullopt},
      {"/fixed/200/1001", "", "response body is larger than 1000 bytes"},
      {"/endless/200", "", "response body is larger than 1000 bytes"},
      {"/fixed/500/100", std::string(100, 'x'), std::nullopt},
      {"/fixed/404/101", cut, std::nullopt},
      {"/fixed/500/5000000", cut, std::nullopt},
      {"/endless/503", std::string(100, 'y') + "... (cut at 100 bytes)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resp = Fetch(server.URL() + c.path, small);
    ASSERT_OK(resp);
    EXPECT_TRUE(resp->Body == c.body) << resp->Body.size() << " bytes";
    ASSERT_EQ(resp->BodyError.has_value(), c.error.has_value());
    if (c.error) {
      EXPECT_EQ(resp->BodyError->Text(), *c.error);
    }
  }
}

TEST(BodyLimits, TheDefaultsAre64MiBAnd64KiB) {
  TestServer server(Answer);
  auto whole = Fetch(server.URL() + "/endless/200", std::nullopt);
  ASSERT_OK(whole);
  ASSERT_TRUE(whole->BodyError.has_value());
  EXPECT_EQ(whole->BodyError->Text(), "response body is larger than 64 MiB");
  EXPECT_TRUE(whole->Body.empty());

  auto error = Fetch(server.URL() + "/endless/400", std::nullopt);
  ASSERT_OK(error);
  EXPECT_FALSE(error->BodyError.has_value());
  EXPECT_EQ(error->Body.size(), 65536 + std::string("... (cut at 65536 bytes)").size());
  EXPECT_TRUE(error->Body.ends_with("y... (cut at 65536 bytes)"));
}

TEST(BodyLimits, TheLoginAnswerHoldsAtMostOneMiB) {
  std::string path;
  TestServer server([&](const httplib::Request& req, httplib::Response& res) {
    httplib::Request fake = req;
    fake.path = path;
    Answer(fake, res);
  });
  base::OperationContext ctx;
  auto login = [&](std::string p) {
    path = std::move(p);
    return tarnvelo::v2::NewUsernamePasswordProvider(server.URL(), "u", "pw")->getToken(ctx);
  };
  for (std::string p : {"/endless/200", "/fixed/200/1048577", "/endless/201"}) {
    SCOPED_TRACE(p);
    auto token = login(p);
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().Text(),
              "error reading response body: response body is larger than 1 MiB");
  }
  // One MiB itself is read, and found to be no JSON.
  auto full = login("/fixed/200/1048576");
  ASSERT_FALSE(full.has_value());
  EXPECT_THAT(full.error().Text(), ::testing::StartsWith("error parsing JSON (status 200): "));

  auto refused = login("/endless/401");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "login failed with status 401: " + std::string(65536, 'y') +
                                        "... (cut at 65536 bytes)");
}

// An operation's error text holds the cut body; an endless error answer
// does not keep it waiting.
TEST(BodyLimits, AnEndlessErrorAnswerGivesACutErrorText) {
  TestServer server(http::testing::WithLogin([](const httplib::Request&, httplib::Response& res) {
    httplib::Request fake;
    fake.path = "/endless/403";
    Answer(fake, res);
  }));
  auto c = tarnvelo::v2::NewClientWithCredentials(server.URL(), "u", "p");
  base::OperationContext ctx;
  auto deleted = c.DeleteApp(ctx, tarnvelo::v2::AppKey{.Organization = "o"}, "R");
  ASSERT_FALSE(deleted.has_value());
  const auto* api = base::As<tarnvelo::v2::APIError>(deleted.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 403);
  ASSERT_EQ(api->Messages.size(), 2u);
  EXPECT_EQ(api->Messages[0], "DeleteApp failed with status 403");
  EXPECT_EQ(api->Messages[1], std::string(65536, 'y') + "... (cut at 65536 bytes)");
}

}  // namespace
}  // namespace http
