// Which runners GetInstance, DeleteInstance and RemoveAllInstances pick on
// the emulator: the ID matched as a suffix only, and a removal that fails
// part way stopping there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class InstanceMatch : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }
};

// r10 is listed first: a test that finds "r1" anywhere in a name takes it
// for r1.
TEST_F(InstanceMatch, R1IsNotR10) {
  ASSERT_EQ(Create("r10").exit_status, 0);
  ASSERT_EQ(Create("r1").exit_status, 0);
  NewRequests();

  auto got = Run("GetInstance", {{"GARM_INSTANCE_ID", "r1"}});
  EXPECT_EQ(got.exit_status, 0) << got.err;
  EXPECT_THAT(got.out, HasSubstr(R"({"provider_id":"garm-0a1b2c3d-r1","name":"r1",)"));

  auto deleted = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "R1"}});
  EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
  EXPECT_THAT(InstanceNames(), ElementsAre("garm-0a1b2c3d-r10"));
  EXPECT_THAT(AppNames(), ElementsAre("garm-0a1b2c3d-r10"));
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst",                              //
                                         "login", "ShowAppInst", "DeleteAppInst", "ShowApp",  //
                                         "DeleteApp"));
  std::string log = ReadFile(log_path_);
  EXPECT_THAT(log, HasSubstr(" got 2 appinstances\n"));
  EXPECT_THAT(log, HasSubstr(" filtered 1 appinstances\n"));
}

// The same runner name in two pools: the App instance listed first decides,
// its name and its state, whatever the second one's state.
TEST_F(InstanceMatch, GetInstanceReportsTheFirstOfTwoMatches) {
  ASSERT_EQ(Create("r1").exit_status, 0);
  ASSERT_EQ(Create("r1", kOtherPoolID).exit_status, 0);
  ASSERT_THAT(InstanceNames(), ElementsAre("garm-0a1b2c3d-r1", "garm-99887766-r1"));
  struct Case {
    std::string pending;  // the App instance the platform reports as not ready
    std::string status;
  } cases[] = {
      {"garm-0a1b2c3d-r1", "unknown"},
      {"garm-99887766-r1", "running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending + " pending");
    AddFault(R"({"kind":"pending","count":1,"name":")" + c.pending + R"("})");
    auto got = Run("GetInstance", {{"GARM_INSTANCE_ID", "R1"}});
    EXPECT_EQ(got.exit_status, 0) << got.err;
    EXPECT_THAT(got.out, HasSubstr(R"({"provider_id":"garm-0a1b2c3d-r1","name":"R1",)"));
    EXPECT_THAT(got.out, HasSubstr(R"("status":")" + c.status + R"("})"));
    ClearFaults();
  }
}

// The first runner's deletion fails: its error is the run's, and the second
// runner is not touched.
TEST_F(InstanceMatch, RemoveAllInstancesStopsAtTheFirstFailedDeletion) {
  struct Case {
    std::string fault, err;
    std::vector<std::string> requests, instances_left;
  };
  const Case cases[] = {
      {.fault = R"({"kind":"status","status":409,"endpoint":"DeleteAppInst","body":"busy"})",
       .err =
           R"({"status_code":409,"messages":["DeleteAppInstance failed with status 409","busy"]})",
       .requests = {"login", "ShowAppInst", "ShowAppInst", "DeleteAppInst"},
       .instances_left = {"garm-0a1b2c3d-garm-a", "garm-0a1b2c3d-garm-b"}},
      {.fault = R"({"kind":"status","status":403,"endpoint":"DeleteApp","body":"denied"})",
       .err = R"({"status_code":403,"messages":["DeleteApp failed with status 403","denied"]})",
       .requests = {"login", "ShowAppInst", "ShowAppInst", "DeleteAppInst", "ShowApp", "DeleteApp"},
       .instances_left = {"garm-0a1b2c3d-garm-b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(Create("garm-a").exit_status, 0);
    ASSERT_EQ(Create("garm-b").exit_status, 0);
    NewRequests();
    AddFault(c.fault);

    auto removed = Run("RemoveAllInstances", {{"GARM_POOL_ID", ""}});
    EXPECT_EQ(removed.exit_status, 1);
    EXPECT_EQ(removed.out, "");
    EXPECT_EQ(removed.err,
              "failed to run command: failed to destroy environment: API error: " + c.err + "\n");
    EXPECT_EQ(NewRequests(), c.requests);
    EXPECT_EQ(InstanceNames(), c.instances_left);
    EXPECT_THAT(AppNames(), ElementsAre("garm-0a1b2c3d-garm-a", "garm-0a1b2c3d-garm-b"));

    // Clean up for the next case: a later run finishes the job.
    ASSERT_EQ(Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-a"}}).exit_status, 0);
    ASSERT_EQ(Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-b"}}).exit_status, 0);
    ASSERT_TRUE(InstanceNames().empty());
    ASSERT_TRUE(AppNames().empty());
  }
}

}  // namespace
}  // namespace e2e
