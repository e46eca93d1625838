// A runner's whole life as GARM drives it, against the emulator: what the
// provider prints, which platform requests it sends, and what it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The platform name expected for the runner garm-Runner1 in the pool kPoolID: "garm-", the pool
// part 0a1b2c3d, a dash, then the runner's name in lower case. Tests that pass other spellings of
// the name still expect this one.
constexpr char kApp[] = "garm-0a1b2c3d-garm-runner1";

// Builds the record as exact text, since the tests compare standard output as a whole: key order,
// spacing and a trailing line break all count. Nothing is escaped, so the arguments must hold no
// quotes or backslashes.
std::string Info(const std::string& provider_id, const std::string& name,
                 const std::string& status) {
  return R"({"provider_id":")" + provider_id + R"(","name":")" + name +
         R"(","os_type":"linux","os_arch":"amd64","status":")" + status + R"("})";
}

class Lifecycle : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }
};

// Each creation is preceded by a lookup of the same kind, which is what makes a repeat harmless:
// the second run finds both objects and creates neither.
TEST_F(Lifecycle, CreateInstanceMakesTheAppThenTheInstanceAndIsSafeToRepeat) {
  auto first = Create("garm-Runner1");
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out, Info(kApp, kApp, "running"));
  EXPECT_EQ(first.err, "");
  // NewRequests gives what arrived since it was last called, so each list below covers only the
  // runs in between. A call whose result is dropped just clears the requests of the set-up.
  EXPECT_THAT(NewRequests(),
              ElementsAre("login", "ShowApp", "CreateApp", "ShowAppInst", "CreateAppInst"));

  auto state = State();
  // ASSERT, not EXPECT: the next line indexes the vector, so the test has to stop here if it is
  // empty. The same holds for the optional and the sizes below.
  ASSERT_EQ(state.regions["EU"].apps.size(), 1u);
  const auto& app = state.regions["EU"].apps[0];
  EXPECT_EQ(app.Key.Organization, "ci-org");
  EXPECT_EQ(app.Key.Version, "1");
  EXPECT_EQ(app.ImagePath, "ghcr.io/acme/runner:2");
  EXPECT_EQ(app.DefaultFlavor.Name, "tv.medium");  // not the bootstrap's "big"
  EXPECT_EQ(app.Deployment, "kubernetes");
  EXPECT_EQ(app.DeploymentGenerator, "kubernetes-basic");
  EXPECT_TRUE(app.AllowServerless);
  ASSERT_TRUE(app.RequiredOutboundConnections.has_value());
  ASSERT_EQ(app.RequiredOutboundConnections->size(), 2u);
  EXPECT_EQ((*app.RequiredOutboundConnections)[0].Protocol, "TCP");
  EXPECT_EQ((*app.RequiredOutboundConnections)[1].Protocol, "UDP");
  EXPECT_EQ((*app.RequiredOutboundConnections)[1].PortRangeMax, 65535);
  // The manifest is matched as compact JSON text, without spaces, and carries the lower-case name,
  // not the one GARM passed.
  EXPECT_THAT(app.DeploymentManifest,
              HasSubstr(R"("metadata":{"name":"garm-0a1b2c3d-garm-runner1")"));
  EXPECT_THAT(app.DeploymentManifest,
              HasSubstr(R"({"name":"RUNNER_TOKEN","value":"rt-s3cret-e2e"})"));
  ASSERT_EQ(state.regions["EU"].app_instances.size(), 1u);
  const auto& inst = state.regions["EU"].app_instances[0];
  EXPECT_EQ(inst.Key.CloudletKey.Organization, "cloudlet-op");
  EXPECT_EQ(inst.Key.CloudletKey.Name, "fra-1");
  EXPECT_EQ(inst.Flavor.Name, "tv.medium");

  auto again = Create("garm-Runner1");
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowApp", "ShowAppInst"));
}

TEST_F(Lifecycle, ACreationThatFailsAtTheInstanceIsFinishedByTheNextOne) {
  // Nothing takes this fault away, yet the second Create succeeds: it is spent on the one
  // CreateAppInst request of the first run.
  AddFault(R"({"kind":"status","status":400,"endpoint":"CreateAppInst","body":"bad flavor"})");
  auto failed = Create("garm-Runner1");
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(
      failed.err,
      "failed to run command: failed to create instance in provider: API error: "
      R"({"status_code":400,"messages":["CreateAppInstance failed with status 400","bad flavor"]})"
      "\n");
  // The App stays behind when its instance fails; there is no rollback. The next run relies on
  // that.
  EXPECT_THAT(AppNames(), ElementsAre(kApp));
  EXPECT_THAT(InstanceNames(), IsEmpty());
  NewRequests();

  auto finished = Create("garm-Runner1");
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  // No CreateApp this time: ShowApp finds the App left by the failed run, so only the missing
  // instance is made.
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowApp", "ShowAppInst", "CreateAppInst"));
  EXPECT_THAT(InstanceNames(), ElementsAre(kApp));
}

TEST_F(Lifecycle, NothingIsSentForABadRepositoryOrAnEmptyPoolID) {
  struct Case {
    std::string bootstrap, err;
  } cases[] = {
      {BootstrapJSON("r1", kPoolID, R"(,"repo_url":"github.com/acme")"),
       "failed to run command: failed to create instance in provider: invalid URL: "
       "github.com/acme\n"},
      {BootstrapJSON("r1", ""),
       "failed to run command: failed to create instance in provider: the pool ID is empty; "
       "runner names are made from it\n"},
      {BootstrapJSON("r1", kPoolID, R"(,"extra_specs":{"pod_spec":{"containers":[]}})"),
       "failed to run command: failed to create instance in provider: the pool's pod_spec has no "
       "containers: the first container runs the runner image, so pod_spec.containers needs at "
       "least "
       "one entry\n"},
  };
  for (const auto& c : cases) {
    auto res = Run("CreateInstance", {}, c.bootstrap);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.err, c.err);
  }
  auto version = Run("GetVersion");
  EXPECT_EQ(version.out, ProviderVersion());
  // Checked once after the loop, so it covers the three refused creations and GetVersion together:
  // none of them even logs in.
  EXPECT_THAT(NewRequests(), IsEmpty());
}

TEST_F(Lifecycle, GetInstanceReportsTheStateOfTheFirstMatch) {
  ASSERT_EQ(Create("garm-Runner1").exit_status, 0);
  NewRequests();
  // The ID differs in case from the name used at creation and must still match. The record then
  // repeats GARM's spelling in name, while provider_id keeps the lower-case one.
  auto ready = Run("GetInstance", {{"GARM_INSTANCE_ID", "GARM-runner1"}});
  EXPECT_EQ(ready.exit_status, 0) << ready.err;
  // The record names the instance as GARM passed it; provider_id is the App
  // instance's name, as CreateInstance reported it.
  EXPECT_EQ(ready.out, Info(kApp, "GARM-runner1", "running"));
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));

  // With the instance reported as pending, the run still succeeds in printing a record, but its
  // status is "unknown" instead of "running".
  AddFault(std::string(R"({"kind":"pending","count":1,"name":")") + kApp + R"("})");
  auto pending = Run("GetInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}});
  EXPECT_EQ(pending.out, Info(kApp, "garm-runner1", "unknown"));

  // A runner that does not exist is an error here, with nothing on standard output, whereas
  // DeleteInstance takes the same case as success.
  auto missing = Run("GetInstance", {{"GARM_INSTANCE_ID", "garm-nobody"}});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(
      missing.err,
      "failed to run command: failed to get instance from provider: AppInstance not found!\n");
}

TEST_F(Lifecycle, ListInstancesReportsThePoolsRunnersByGarmName) {
  auto empty = Run("ListInstances");
  EXPECT_EQ(empty.exit_status, 0) << empty.err;
  // An empty pool gives an empty JSON array, not empty output.
  EXPECT_EQ(empty.out, "[]");

  ASSERT_EQ(Create("garm-zzz").exit_status, 0);
  // Created between the two runners of the pool, so that the listing has something to leave out in
  // the middle.
  ASSERT_EQ(Create("garm-other", kOtherPoolID).exit_status, 0);
  ASSERT_EQ(Create("garm-aaa").exit_status, 0);
  NewRequests();
  auto listed = Run("ListInstances");
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  // The order is that of creation, zzz before aaa, not alphabetical. The name is the platform's
  // without its pool prefix: garm-0a1b2c3d-garm-zzz becomes garm-zzz.
  EXPECT_EQ(listed.out, "[" + Info("garm-0a1b2c3d-garm-zzz", "garm-zzz", "running") + "," +
                            Info("garm-0a1b2c3d-garm-aaa", "garm-aaa", "running") + "]");
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));

  // A short pool ID is a pool like any other, with no runner here.
  auto short_pool = Run("ListInstances", {{"GARM_POOL_ID", "1234"}});
  EXPECT_EQ(short_pool.exit_status, 0) << short_pool.err;
  EXPECT_EQ(short_pool.out, "[]");
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));
}

TEST_F(Lifecycle, DeleteInstanceRemovesInstancesBeforeAppsAndIsSafeToRepeat) {
  ASSERT_EQ(Create("garm-Runner1").exit_status, 0);
  ASSERT_EQ(Create("garm-runner2").exit_status, 0);
  NewRequests();
  auto deleted = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-RUNNER1"}});
  EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "");
  EXPECT_EQ(deleted.err, "");
  // The instance goes before its App, and each deletion follows a lookup that finds what to
  // delete.
  EXPECT_THAT(NewRequests(),
              ElementsAre("login", "ShowAppInst", "DeleteAppInst", "ShowApp", "DeleteApp"));
  EXPECT_THAT(InstanceNames(), ElementsAre("garm-0a1b2c3d-garm-runner2"));
  EXPECT_THAT(AppNames(), ElementsAre("garm-0a1b2c3d-garm-runner2"));
  std::string log = ReadFile(log_path_);
  EXPECT_THAT(log, HasSubstr("Executing DeleteInstance garm-RUNNER1\n"));
  // The lookup returned both runners and the filter kept one, so runner2 was seen and spared.
  EXPECT_THAT(log, HasSubstr(" got 2 appinstances\n"));
  EXPECT_THAT(log, HasSubstr(" filtered 1 appinstances\n"));

  auto repeat = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}});
  EXPECT_EQ(repeat.exit_status, 0) << repeat.err;
  // Both lookups come back without a match, so no delete request is sent and the run ends with
  // status 0.
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst", "ShowApp"));
}

TEST_F(Lifecycle, ADeleteThatFailsHalfWayKeepsWhatIsDoneAndTheNextFinishes) {
  ASSERT_EQ(Create("garm-runner1").exit_status, 0);
  // The fault hits the last request of the run, when the instance is already gone, leaving an App
  // without an instance.
  AddFault(R"({"kind":"status","status":403,"endpoint":"DeleteApp","body":"denied"})");
  auto failed = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err,
            "failed to run command: failed to delete instance from provider: API error: "
            R"({"status_code":403,"messages":["DeleteApp failed with status 403","denied"]})"
            "\n");
  EXPECT_THAT(ReadFile(log_path_), HasSubstr("Error in method DeleteInstance() DeleteApp\n"));
  EXPECT_THAT(InstanceNames(), IsEmpty());
  EXPECT_THAT(AppNames(), ElementsAre(kApp));
  NewRequests();

  auto finished = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}});
  EXPECT_EQ(finished.exit_status, 0) << finished.err;
  // Finding no instance must not end the run early: it goes on to ShowApp, or the App left over
  // would never be removed.
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst", "ShowApp", "DeleteApp"));
  EXPECT_THAT(AppNames(), IsEmpty());
}

TEST_F(Lifecycle, ADeleteInstanceFailureStopsBeforeAnyApp) {
  ASSERT_EQ(Create("garm-runner1").exit_status, 0);
  NewRequests();
  AddFault(R"({"kind":"status","status":409,"endpoint":"DeleteAppInst","body":"busy"})");
  auto failed = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_THAT(failed.err, HasSubstr("DeleteAppInstance failed with status 409"));
  // The run stops at the failed request without so much as a ShowApp, so the App is kept while its
  // instance still exists.
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst", "DeleteAppInst"));
  EXPECT_THAT(AppNames(), ElementsAre(kApp));
}

TEST_F(Lifecycle, RemoveAllInstancesRemovesEveryRunnerOfTheOrganisationAndNothingElse) {
  ASSERT_EQ(Create("garm-a").exit_status, 0);
  ASSERT_EQ(Create("garm-b", kOtherPoolID).exit_status, 0);
  // App instances that no runner made: their names lack the pool part.
  CreateForeignInstance("web-frontend");
  // This name starts with "garm-" as a runner's does, so a match on that prefix alone would delete
  // it.
  CreateForeignInstance("garm-db");
  NewRequests();
  // With an empty pool ID the runners of both pools are removed.
  auto removed = Run("RemoveAllInstances", {{"GARM_POOL_ID", ""}});
  EXPECT_EQ(removed.exit_status, 0) << removed.err;
  EXPECT_EQ(removed.out, "");
  EXPECT_THAT(InstanceNames(), ElementsAre("web-frontend", "garm-db"));
  EXPECT_THAT(AppNames(), ElementsAre("web-frontend", "garm-db"));
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst",                                  //
                                         "ShowAppInst", "DeleteAppInst", "ShowApp", "DeleteApp",  //
                                         "ShowAppInst", "DeleteAppInst", "ShowApp", "DeleteApp"));

  auto nothing = Run("RemoveAllInstances");
  EXPECT_EQ(nothing.exit_status, 0);
  // The two foreign instances are still listed, but none counts as a runner, so the run ends after
  // the listing.
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));
}

}  // namespace
}  // namespace e2e
