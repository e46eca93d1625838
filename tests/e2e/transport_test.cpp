// What the executable puts on the wire beside the API itself: the
// User-Agent of every request, and proxies chosen from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "forwarding_proxy.h"
#include "recording_platform.h"

namespace e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::SizeIs;

using Transport = ProviderTest;

TEST_F(Transport, EveryRequestCarriesTheVersionThatGetVersionPrints) {
  http::testing::TestServer platform(MinimalPlatform());
  WriteConfig(platform.URL());
  auto version = Run("GetVersion");
  ASSERT_EQ(version.exit_status, 0) << version.err;
  ASSERT_FALSE(version.out.empty());
  auto created = Create("garm-ua");
  ASSERT_EQ(created.exit_status, 0) << created.err;
  auto listed = Run("ListInstances");
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_THAT(Endpoints(platform), ElementsAre("login", "ShowApp", "CreateApp", "ShowAppInst",
                                               "CreateAppInst", "login", "ShowAppInst"));
  for (const auto& r : platform.Requests()) {
    EXPECT_THAT(r.headers, Contains(Pair("user-agent", "garm-provider-tarnvelo/" + version.out)))
        << r.path;
  }
}

// GARM passes HTTP_PROXY in upper case, which libcurl alone would ignore,
// and often without a scheme. Names under .localhost are loopback to
// libcurl, so the direct run that NO_PROXY makes asks no DNS server.
TEST_F(Transport, HTTPProxyFromTheEnvironment) {
  StartEmulator();
  http::testing::ForwardingProxy proxy(EmulatorPort());
  const std::string base = "http://tarnvelo.localhost:" + std::to_string(EmulatorPort());
  WriteConfig(base);
  auto created = Run("CreateInstance", {{"HTTP_PROXY", proxy.Address()}},
                     BootstrapJSON("garm-proxied", kPoolID));
  ASSERT_EQ(created.exit_status, 0) << created.err;
  auto lines = proxy.RequestLines();
  ASSERT_THAT(lines, SizeIs(5));
  EXPECT_EQ(lines[0], "POST " + base + "/api/v1/login HTTP/1.1");
  EXPECT_EQ(lines[4], "POST " + base + "/api/v1/auth/ctrl/CreateAppInst HTTP/1.1");

  auto listed =
      Run("ListInstances", {{"HTTP_PROXY", proxy.Address()}, {"NO_PROXY", "tarnvelo.localhost"}});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_THAT(listed.out, ::testing::HasSubstr("garm-proxied"));
  EXPECT_THAT(proxy.RequestLines(), SizeIs(5));
}

}  // namespace
}  // namespace e2e
