// Removals stay within the configured organisation: another organisation
// in the same region may hold an App and App instance of the very name of
// a runner, and DeleteInstance and RemoveAllInstances leave them alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "fixture.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;

constexpr char kApp[] = "garm-0a1b2c3d-garm-runner1";

class RemovalScope : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
    ASSERT_EQ(Create("garm-runner1").exit_status, 0);
    CreateInOrganization("other-org", kApp);
  }

  // An App and its App instance in organisation org, region EU, made
  // through the platform's API as another user of it would.
  void CreateInOrganization(const std::string& org, const std::string& name) {
    httplib::Client client(emu_->url());
    auto login = client.Post(
        "/api/v1/login", std::string(R"({"username":"garm","password":")") + kPassword + R"("})",
        "application/json");
    ASSERT_TRUE(login && login->status == 200);
    std::string token = login->body.substr(login->body.find(':') + 2);
    token = token.substr(0, token.find('"'));
    httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    const std::string app_key =
        R"({"organization":")" + org + R"(","name":")" + name + R"(","version":"1"})";
    auto app = client.Post("/api/v1/auth/ctrl/CreateApp", auth,
                           R"({"region":"EU","app":{"key":)" + app_key + "}}", "application/json");
    ASSERT_TRUE(app && app->status == 200) << (app ? app->body : "no answer");
    auto inst = client.Post(
        "/api/v1/auth/ctrl/CreateAppInst", auth,
        R"({"region":"EU","appinst":{"key":{"organization":")" + org + R"(","name":")" + name +
            R"(","cloudlet_key":{"organization":"cloudlet-op","name":"fra-1"}},"app_key":)" +
            app_key + "}}",
        "application/json");
    ASSERT_TRUE(inst && inst->status == 200) << (inst ? inst->body : "no answer");
  }

  // "organization/name" of every App and of every App instance in EU.
  std::pair<std::vector<std::string>, std::vector<std::string>> Stored() {
    auto state = State();
    std::vector<std::string> apps, instances;
    for (const auto& app : state.regions["EU"].apps) {
      apps.push_back(app.Key.Organization + "/" + app.Key.Name);
    }
    for (const auto& inst : state.regions["EU"].app_instances) {
      instances.push_back(inst.Key.Organization + "/" + inst.Key.Name);
    }
    return {apps, instances};
  }
};

TEST_F(RemovalScope, TheOtherOrganizationsAppOfTheSameNameStays) {
  const std::string theirs = std::string("other-org/") + kApp;
  auto [apps, instances] = Stored();
  ASSERT_THAT(apps, ElementsAre(std::string("ci-org/") + kApp, theirs));
  ASSERT_THAT(instances, ElementsAre(std::string("ci-org/") + kApp, theirs));

  for (const auto& [command, env] :
       std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
           {"DeleteInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}}},
           {"RemoveAllInstances", {{"GARM_POOL_ID", ""}}}}) {
    SCOPED_TRACE(command);
    if (command == "RemoveAllInstances") {
      ASSERT_EQ(Create("garm-runner1").exit_status, 0);
    }
    auto res = Run(command, env);
    EXPECT_EQ(res.exit_status, 0) << res.err;
    std::tie(apps, instances) = Stored();
    EXPECT_THAT(apps, ElementsAre(theirs));
    EXPECT_THAT(instances, ElementsAre(theirs));
  }
}

}  // namespace
}  // namespace e2e
