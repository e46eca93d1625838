// What the executable puts on the wire beside the API itself: the
// User-Agent of every request, and proxies chosen from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "fixture.h"
#include "forwarding_proxy.h"

namespace e2e {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// A platform that records the path and User-Agent of every request and
// answers as far as a creation and a listing need.
class UserAgentPlatform {
 public:
  UserAgentPlatform() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        paths_.push_back(req.path.substr(req.path.rfind('/') + 1));
        agents_.push_back(req.get_header_value("User-Agent"));
      }
      if (req.path == "/api/v1/login") {
        res.set_content(R"({"token":"tok"})", "application/json");
      } else if (req.path == "/api/v1/auth/ctrl/ShowApp") {
        res.status = 404;
      } else if (req.path == "/api/v1/auth/ctrl/CreateAppInst") {
        res.set_content(R"({"data":{"message":"Ready"}})", "application/json");
      } else {
        res.set_content("", "application/json");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
  }
  ~UserAgentPlatform() {
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> paths() {
    std::lock_guard lock(mu_);
    return paths_;
  }
  std::vector<std::string> agents() {
    std::lock_guard lock(mu_);
    return agents_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> paths_, agents_;
};

using Transport = ProviderTest;

TEST_F(Transport, EveryRequestCarriesTheVersionThatGetVersionPrints) {
  UserAgentPlatform platform;
  WriteConfig(platform.URL());
  auto version = Run("GetVersion");
  ASSERT_EQ(version.exit_status, 0) << version.err;
  ASSERT_FALSE(version.out.empty());
  auto created = Create("garm-ua");
  ASSERT_EQ(created.exit_status, 0) << created.err;
  auto listed = Run("ListInstances");
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_THAT(platform.paths(), ElementsAre("login", "ShowApp", "CreateApp", "ShowAppInst",
                                            "CreateAppInst", "login", "ShowAppInst"));
  EXPECT_THAT(platform.agents(), Each("garm-provider-tarnvelo/" + version.out));
}

// GARM passes HTTP_PROXY in upper case, which libcurl alone would ignore,
// and often without a scheme. Names under .localhost are loopback to
// libcurl, so the direct run that NO_PROXY makes asks no DNS server.
TEST_F(Transport, HTTPProxyFromTheEnvironment) {
  StartEmulator();
  sdk::testing::ForwardingProxy proxy(EmulatorPort());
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
