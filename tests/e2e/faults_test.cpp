// The platform misbehaving under a real run: bursts of 503, connections
// dropped before an answer, answers cut inside their body. What GARM sees
// is the exit status, the exact error text and an empty standard output;
// the emulator's request log shows the retries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;

// Every test follows one pattern: plant a fault for one endpoint, run the provider, compare status
// and texts, then read NewRequests to see which calls were repeated. NewRequests returns only what
// came since its last call, so a test with several runs must read it after each.
class Faults : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }
  std::string EndpointURL(const std::string& name) const {
    // The login lies outside the auth/ctrl path shared by the other endpoints: login gives
    // /api/v1/login, ShowApp gives /api/v1/auth/ctrl/ShowApp.
    return emu_->url() + "/api/v1/" + (name == "login" ? "login" : "auth/ctrl/" + name);
  }
};

TEST_F(Faults, A503BurstWithinTheRetriesIsRidden) {
  // Two refusals use up the fault, so the third attempt gets the real answer.
  AddFault(R"({"kind":"status","status":503,"count":2,"endpoint":"ShowAppInst"})");
  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 0) << res.err;
  EXPECT_EQ(res.out, "[]");
  EXPECT_EQ(res.err, "");
  // One login for three attempts: the retries reuse the token already fetched.
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst", "ShowAppInst", "ShowAppInst"));
}

// The one slow test here: the default waits of 1, 2 and 4 seconds.
TEST_F(Faults, A503ThatOutlastsTheRetriesGivesUpAfterFourAttempts) {
  // The count is far above the number of attempts, so the fault cannot run out before the provider
  // gives up.
  AddFault(R"({"kind":"status","status":503,"count":1000,"endpoint":"ShowAppInst"})");
  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err,
            "failed to run command: failed to list instances from provider: ShowAppInstances "
            "failed: HTTP request failed: POST " +
                EndpointURL("ShowAppInst") + " giving up after 4 attempt(s)\n");
  // One first attempt and three retries, matching the three waits and the count of four in the
  // error text.
  EXPECT_THAT(NewRequests(),
              ElementsAre("login", "ShowAppInst", "ShowAppInst", "ShowAppInst", "ShowAppInst"));
}

TEST_F(Faults, ADroppedConnectionIsRetriedButADroppedLoginIsNot) {
  AddFault(R"({"kind":"drop","count":1,"endpoint":"ShowApp"})");
  auto created = Create("garm-runner1");
  EXPECT_EQ(created.exit_status, 0) << created.err;
  EXPECT_EQ(created.err, "");
  EXPECT_THAT(created.out, ::testing::HasSubstr(R"("status":"running")"));
  // The dropped attempt is recorded too, so ShowApp appears twice. Reading the list here also
  // moves the mark, so the check after the listing sees that run alone.
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowApp", "ShowApp", "CreateApp", "ShowAppInst",
                                         "CreateAppInst"));

  // The login goes out once; its transport failure is the run's error.
  AddFault(R"({"kind":"drop","count":1,"endpoint":"login"})");
  auto listed = Run("ListInstances");
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err,
            "failed to run command: failed to list instances from provider: ShowAppInstances "
            "failed: failed to attach auth: failed to get token: Post \"" +
                EndpointURL("login") + "\": Empty reply from server\n");
  // A single entry shows both that the login was not repeated and that ShowAppInst was never sent
  // without a token.
  EXPECT_THAT(NewRequests(), ElementsAre("login"));
}

TEST_F(Faults, AnAnswerCutInsideItsBodyIsADecodingFailure) {
  // The requests member holds the calls up to and including the one that was cut. None appears
  // twice: once an answer has begun, a broken body is reported and not retried.
  struct Case {
    std::string endpoint, command, err;
    std::vector<std::string> requests;
  } cases[] = {
      {.endpoint = "ShowAppInst",
       .command = "ListInstances",
       .err = "failed to run command: failed to list instances from provider: ShowAppInstances "
              "failed to parse response: failed to decode JSON line: unexpected EOF\n",
       .requests = {"login", "ShowAppInst"}},
      {.endpoint = "ShowApp",
       .command = "CreateInstance",
       .err = "failed to run command: failed to create instance in provider: ShowApp failed to "
              "parse response: failed to decode JSON line: unexpected EOF\n",
       .requests = {"login", "ShowApp"}},
      {.endpoint = "CreateAppInst",
       .command = "CreateInstance",
       .err = "failed to run command: failed to create instance in provider: CreateAppInstance "
              "failed to parse response: failed to decode JSON line: unexpected EOF\n",
       .requests = {"login", "ShowApp", "CreateApp", "ShowAppInst", "CreateAppInst"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // With a count of 1 the run uses up the fault itself, so the next case starts without it and
    // needs no ClearFaults.
    AddFault(R"({"kind":"cut_stream","count":1,"endpoint":")" + c.endpoint + R"("})");
    // The endpoint in the name keeps the two creations apart.
    auto res = c.command == "CreateInstance" ? Create("garm-cut-" + c.endpoint) : Run(c.command);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(NewRequests(), c.requests);
  }
}

}  // namespace
}  // namespace e2e
