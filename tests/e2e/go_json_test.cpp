// JSON read as Go reads it, through the real runs: a bootstrap record and a
// platform listing that hold valid JSON that only the tolerant reader takes
// (numbers beyond 64 bits or the double range, lone surrogates, invalid
// UTF-8, deep nesting), and keys that fold to a member's name or do not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "json/codec.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

class GoJson : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }

  // The emulator answers the next ShowAppInst with body, and ListInstances
  // reads it as it reads the plain listing that want is.
  void ExpectListingReadAs(const std::string& body, const RunResult& want) {
    std::string fault = R"({"kind":"status","status":200,"endpoint":"ShowAppInst","body":)";
    json::AppendQuoted(fault, body);
    AddFault(fault + "}");
    auto listed = Run("ListInstances");
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out, want.out);
  }
};

std::string Nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST_F(GoJson, ABootstrapRecordWithMembersSimdjsonRefusesCreatesTheRunner) {
  const std::string extra =
      R"(,"garm_future":{"count":123456789012345678901234567890,"note":"\ud800"},)"
      R"("extra_specs":{"runner_workdir":"/w/","runner_ephemeral":false,"big":1e400,)"
      "\"text\":\"caf\xff\",\"deep\":" +
      Nested(2000, "-1E+999") + "}";
  auto res = Create("garm-tolerant", kPoolID, extra);
  ASSERT_EQ(res.exit_status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_THAT(res.out, HasSubstr(R"("provider_id":"garm-0a1b2c3d-garm-tolerant")"));

  // The extra specs were read, not dropped for their odd members.
  auto apps = State().regions["EU"].apps;
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_THAT(apps[0].DeploymentManifest, HasSubstr(R"({"name":"RUNNER_WORKDIR","value":"/w/"})"));
  EXPECT_THAT(apps[0].DeploymentManifest,
              HasSubstr(R"({"name":"RUNNER_EPHEMERAL","value":"false"})"));
}

TEST_F(GoJson, AForeignInstanceWithMembersSimdjsonRefusesDoesNotFailTheListing) {
  ASSERT_EQ(Create("garm-runner1").exit_status, 0);
  auto plain = Run("ListInstances");
  ASSERT_EQ(plain.exit_status, 0) << plain.err;

  // The same listing with a foreign App instance beside ours, as another
  // client of the platform may have stored it.
  auto instances = State().regions["EU"].app_instances;
  ASSERT_EQ(instances.size(), 1u);
  std::string body =
      json::Marshal(tarnvelo::v2::Response<tarnvelo::v2::AppInstance>{.Data = instances[0]})
          .value() +
      "\n" +
      R"({"data":{"key":{"organization":"ci-org","name":"foreign\ud800",)"
      R"("cloudlet_key":{"organization":"cloudlet-op","name":"fra-1"}},"state":"Ready",)"
      R"("labels":{"size":1e400,"serial":-123456789012345678901234567890,"deep":)" +
      Nested(3000, R"("\udfff")") + "}}}\n";
  ExpectListingReadAs(body, plain);
}

// The Turkic dotless i (U+0131) and dotted capital I (U+0130) are no i to
// Go's decoder: such a key names no member, and its value of another kind
// fails nothing.
TEST_F(GoJson, ABootstrapKeyWithATurkicIIsPassedOver) {
  auto res = Create("garm-turkic", kPoolID, ",\"\xc4\xb1mage\":5,\"\xc4\xb0MAGE\":{\"a\":[1]}");
  ASSERT_EQ(res.exit_status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  auto apps = State().regions["EU"].apps;
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].ImagePath, "ghcr.io/acme/runner:2");
}

// In a listing, the long s (U+017F) folds to s, so that our runner's state
// is read from a key spelt with it, and a key with a Turkic i names no
// member: the lines beside ours that hold one are read as Go reads them,
// not as a failure of the whole listing.
TEST_F(GoJson, ListingKeysFoldAsGoFoldsThem) {
  ASSERT_EQ(Create("garm-runner1").exit_status, 0);
  auto plain = Run("ListInstances");
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  ASSERT_THAT(plain.out, HasSubstr(R"("status":"running")"));

  auto instances = State().regions["EU"].app_instances;
  ASSERT_EQ(instances.size(), 1u);
  std::string ours =
      json::Marshal(tarnvelo::v2::Response<tarnvelo::v2::AppInstance>{.Data = instances[0]})
          .value();
  auto state = ours.find(R"("state":)");
  ASSERT_NE(state, std::string::npos);
  ours.replace(state, 7, "\"\xc5\xbftate\"");
  std::string body = ours + "\n" +
                     "{\"data\":{\"f\xc4\xb1"
                     "elds\":1}}\n" +
                     "{\"data\":{\"key\":{\"name\":\"foreign\"},\"F\xc4\xb0"
                     "ELDS\":\"x\"}}\n";
  ExpectListingReadAs(body, plain);
}

}  // namespace
}  // namespace e2e
