// GARM's scale sets pass "<scale set name>-<entity id>" as the pool ID, so
// that two of them can share their first 8 bytes: each lists, counts and
// keeps only its own runners, while a pool's UUID names its runners as ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

struct ScaleSet {
  std::string pool_id, runner, app_name;
};
// x64 and arm of one entity, and a scale set named "default" of each of two
// entities ("default-" is 8 bytes): the tags are "s" and SHA-256 of the
// whole ID in base32.
const ScaleSet kScaleSets[] = {
    {"ubuntu-22-x64-2d9e8f2a-4b1c-4e5f-9a0b-1c2d3e4f5a6b", "garm-x64",
     "garm-sqjntl5gsa45u7d7n-garm-x64"},
    {"ubuntu-22-arm-2d9e8f2a-4b1c-4e5f-9a0b-1c2d3e4f5a6b", "garm-arm",
     "garm-spnm2fq6dtq5fwoij-garm-arm"},
    {"default-2d9e8f2a-4b1c-4e5f-9a0b-1c2d3e4f5a6b", "garm-def1",
     "garm-spvpulmuq46274bbd-garm-def1"},
    {"default-7c1f0e3b-8a2d-4c6e-b1f0-9e8d7c6b5a49", "garm-def2",
     "garm-svh73aptb6t2lq3lg-garm-def2"},
};
// A pool's runner: the UUID's first 8 bytes, as before scale sets.
constexpr char kPoolApp[] = "garm-0a1b2c3d-garm-pool1";

std::string Listed(const std::string& app_name, const std::string& runner) {
  return R"([{"provider_id":")" + app_name + R"(","name":")" + runner +
         R"(","os_type":"linux","os_arch":"amd64","status":"running"}])";
}

class ScaleSets : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
    for (const auto& s : kScaleSets) {
      auto created =
          Run("CreateInstance", {{"GARM_POOL_ID", s.pool_id}}, BootstrapJSON(s.runner, s.pool_id));
      ASSERT_EQ(created.exit_status, 0) << created.err;
    }
    ASSERT_EQ(Create("garm-pool1").exit_status, 0);
    ASSERT_THAT(InstanceNames(),
                ElementsAre(kScaleSets[0].app_name, kScaleSets[1].app_name, kScaleSets[2].app_name,
                            kScaleSets[3].app_name, kPoolApp));
    NewRequests();
  }
};

TEST_F(ScaleSets, EachListsAndCountsOnlyItsOwnRunners) {
  for (const auto& s : kScaleSets) {
    SCOPED_TRACE(s.pool_id);
    auto listed = Run("ListInstances", {{"GARM_POOL_ID", s.pool_id}});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.out, Listed(s.app_name, s.runner));

    RunOptions check;
    check.args = {"check", config_path_, "--pool", s.pool_id};
    check.cwd = dir_;
    auto checked = RunProvider(check);
    EXPECT_EQ(checked.exit_status, 0) << checked.out;
    EXPECT_THAT(checked.out, HasSubstr("5 with this provider's names"));
    EXPECT_THAT(checked.out, HasSubstr("1 in pool " + s.pool_id));
  }
  auto pool = Run("ListInstances");
  EXPECT_EQ(pool.out, Listed(kPoolApp, "garm-pool1"));
}

// A scale-set ID found by a search of seconds whose 32-bit FNV-1a was
// a3f9c2d1, the first 8 bytes of a pool: its tag now cannot be a pool's, so
// it lists none of the pool's runners, and GARM's reconciliation of it
// deletes none.
TEST_F(ScaleSets, AScaleSetNeverListsAPoolsRunners) {
  const std::string pool = "a3f9c2d1-5b6e-4c1a-9d2f-7e8b0c4a1f35";
  ASSERT_EQ(Create("garm-jbuxufs8ykyt", pool).exit_status, 0);
  auto listed = Run("ListInstances", {{"GARM_POOL_ID", "ubuntu-22-x64-cpb47lx"}});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, "[]");
  EXPECT_EQ(Run("ListInstances", {{"GARM_POOL_ID", pool}}).out,
            Listed("garm-a3f9c2d1-garm-jbuxufs8ykyt", "garm-jbuxufs8ykyt"));
}

// GARM's scale-set reconciliation deletes each listed runner it does not
// know; what it deletes by instance name leaves the other scale sets alone.
TEST_F(ScaleSets, DeletingOnesRunnersLeavesTheOthers) {
  auto deleted = Run("DeleteInstance", {{"GARM_INSTANCE_ID", kScaleSets[2].runner},
                                        {"GARM_POOL_ID", kScaleSets[2].pool_id}});
  EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
  EXPECT_THAT(InstanceNames(), ElementsAre(kScaleSets[0].app_name, kScaleSets[1].app_name,
                                           kScaleSets[3].app_name, kPoolApp));
  EXPECT_EQ(Run("ListInstances", {{"GARM_POOL_ID", kScaleSets[2].pool_id}}).out, "[]");
  EXPECT_EQ(Run("ListInstances", {{"GARM_POOL_ID", kScaleSets[3].pool_id}}).out,
            Listed(kScaleSets[3].app_name, kScaleSets[3].runner));
}

// RemoveAllInstances is the controller's (GARM passes it no pool): it removes
// the runners of every scale set and pool, hashed names and UUID names alike,
// and nothing that another program keeps in the organisation.
TEST_F(ScaleSets, RemoveAllInstancesTakesEveryRunnerOfTheControllerAndNothingElse) {
  CreateForeignInstance("web-frontend");
  CreateForeignInstance("garm-db");
  auto removed = Run("RemoveAllInstances", {{"GARM_POOL_ID", ""}});
  EXPECT_EQ(removed.exit_status, 0) << removed.err;
  EXPECT_THAT(InstanceNames(), UnorderedElementsAre("web-frontend", "garm-db"));
  EXPECT_THAT(AppNames(), UnorderedElementsAre("web-frontend", "garm-db"));
}

}  // namespace
}  // namespace e2e
