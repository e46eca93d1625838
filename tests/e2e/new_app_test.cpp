// The App that CreateInstance makes, as the emulator received it, compared
// whole: every field, the two outbound rules included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "json/codec.h"
#include "testing/status_matchers.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

class NewApp : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }
};

TEST_F(NewApp, CarriesExactlyTheRunnersFields) {
  auto created = Create("garm-Runner1");
  ASSERT_EQ(created.exit_status, 0) << created.err;
  auto apps = State().regions["EU"].apps;
  ASSERT_EQ(apps.size(), 1u);
  tarnvelo::v2::App app = apps[0];
  // The manifest has tests of its own; the emulator stamps the creation time.
  EXPECT_THAT(app.DeploymentManifest, HasSubstr(R"("kind":"Deployment")"));
  app.DeploymentManifest.clear();
  EXPECT_FALSE(app.CreatedAt.empty());
  app.CreatedAt.clear();

  auto json = json::Marshal(app);
  ASSERT_OK(json);
  EXPECT_EQ(
      *json,
      R"({"key":{"organization":"ci-org","name":"garm-0a1b2c3d-garm-runner1","version":"1"},)"
      R"("deployment":"kubernetes","image_type":"Docker","image_path":"ghcr.io/acme/runner:2",)"
      R"("allow_serverless":true,"defaultFlavor":{"name":"tv.medium"},"serverless_config":{},)"
      R"("deployment_generator":"kubernetes-basic","required_outbound_connections":[)"
      R"({"port_range_max":65535,"port_range_min":1,"protocol":"TCP","remote_cidr":"0.0.0.0/0"},)"
      R"({"port_range_max":65535,"port_range_min":1,"protocol":"UDP","remote_cidr":"0.0.0.0/0"}]})");
}

}  // namespace
}  // namespace e2e
