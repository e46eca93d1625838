// The README's "try it by hand" passage with examples/bootstrap.json, run as
// it stands against the emulator: what it prints is what the README shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Creates, lists and deletes one runner from the sample record in separate runs, which are linked
// only by what the emulator stores. GARM_POOL_ID replaces the fixture's default pool in each of
// them.
constexpr char kSamplePool[] = "a3f9c2d1-5b6e-4c1a-9d2f-7e8b0c4a1f35";
// Joins garm-, the pool id's first group a3f9c2d1 and the runner's name garm-jbuxufs8ykyt.
constexpr char kSampleApp[] = "garm-a3f9c2d1-garm-jbuxufs8ykyt";

class Examples : public ProviderTest {};

TEST_F(Examples, TheSampleBootstrapRecordCreatesListsAndDeletesItsRunner) {
  StartEmulator();
  const std::string bootstrap = ReadFile(EXAMPLES_DIR "/bootstrap.json");
  const std::map<std::string, std::string> pool = {{"GARM_POOL_ID", kSamplePool}};
  const std::string record = R"("os_type":"linux","os_arch":"amd64","status":"running"})";

  auto created = Run("CreateInstance", pool, bootstrap);
  EXPECT_EQ(created.exit_status, 0) << created.err;
  // Creation reports the App's name both as provider_id and as name, whereas the listing below
  // gives the runner's own name.
  EXPECT_EQ(created.out, R"({"provider_id":")" + std::string(kSampleApp) + R"(","name":")" +
                             kSampleApp + R"(",)" + record);
  auto state = State();
  // Fatal, because apps[0] is read next.
  ASSERT_EQ(state.regions["EU"].apps.size(), 1u);
  EXPECT_EQ(state.regions["EU"].apps[0].ImagePath, "ghcr.io/acme/garm-runner:2");
  EXPECT_THAT(state.regions["EU"].apps[0].DeploymentManifest,
              HasSubstr(R"({"name":"RUNNER_LABELS","value":"self-hosted,linux,tarnvelo"})"));

  auto listed = Run("ListInstances", pool);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, R"([{"provider_id":")" + std::string(kSampleApp) +
                            R"(","name":"garm-jbuxufs8ykyt",)" + record + "]");

  // The runner is named here by its own name, not by its provider_id.
  auto deleted = Run("DeleteInstance",
                     {{"GARM_POOL_ID", kSamplePool}, {"GARM_INSTANCE_ID", "garm-jbuxufs8ykyt"}});
  EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "");
  EXPECT_THAT(InstanceNames(), IsEmpty());
  EXPECT_THAT(AppNames(), IsEmpty());
  // With no runners left, the output is still a JSON array, not null or empty text.
  EXPECT_EQ(Run("ListInstances", pool).out, "[]");
}

}  // namespace
}  // namespace e2e
