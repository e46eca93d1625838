// Running out of memory is a failed run like any other: under a cap on its
// address space, an input too large to hold ends the run with status 1 and
// a text that says so, never with an abort; nor is it retried.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace e2e {
namespace {

class OutOfMemory : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow "
                    "memory, so a run cannot start under an address-space cap";
#endif
    if (const char* emulator = std::getenv("GARM_PROVIDER_TEST_EMULATOR");
        emulator != nullptr && *emulator != '\0') {
      GTEST_SKIP() << "the executable runs under " << emulator
                   << ", whose own reservations an address-space cap would bound";
    }
    StartEmulator();
  }

  RunResult CreateUnderCap(const std::string& record, std::size_t cap) {
    RunOptions options;
    options.env = {{"GARM_COMMAND", "CreateInstance"},
                   {"GARM_CONTROLLER_ID", kControllerID},
                   {"GARM_POOL_ID", kPoolID},
                   {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
    options.stdin_text = record;
    options.cwd = dir_;
    options.address_space_limit = cap;
    return RunProvider(options);
  }
};

TEST_F(OutOfMemory, ARecordTooLargeToHoldEndsTheRunWithStatusOne) {
  // 60 MB of extra specs: within the limit of standard input, beyond what
  // fits under either cap. Under the smaller one reading it fails, under
  // the larger one decoding it does.
  // NOLINTNEXTLINE(bugprone-string-constructor): the large length is the test.
  std::string extra = R"(,"extra_specs":{"x":")" + std::string(60'000'000, 'a') + "\"}";
  std::string large = BootstrapJSON("garm-large", kPoolID, extra);
  std::vector<std::string> made;
  for (std::size_t mib : {100, 400}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    // Each cap leaves room for an ordinary run.
    std::string name = "garm-small-" + std::to_string(mib);
    auto ordinary = CreateUnderCap(BootstrapJSON(name, kPoolID), mib << 20);
    EXPECT_EQ(ordinary.exit_status, 0) << ordinary.err;
    made.push_back("garm-0a1b2c3d-" + name);

    auto res = CreateUnderCap(large, mib << 20);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.err, "fatal error: out of memory\n");
    EXPECT_EQ(res.out, "");
  }
  EXPECT_EQ(InstanceNames(), made);
}

// A platform on loopback whose login hands out a token as long as a login
// answer may be; it counts the listings that reach it.
class LongTokenPlatform {
 public:
  LongTokenPlatform() {
    // {"token":"..."} fills the 1 MiB of a login answer exactly.
    std::string answer = R"({"token":")" + std::string((1 << 20) - 12, 't') + "\"}";
    server_.Post("/api/v1/login", [answer](const httplib::Request&, httplib::Response& res) {
      res.set_content(answer, "application/json");
    });
    server_.Post("/api/v1/auth/ctrl/ShowAppInst",
                 [this](const httplib::Request&, httplib::Response& res) {
                   ++listings_;
                   res.set_content("", "application/json");
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
  }
  ~LongTokenPlatform() {
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int listings() const { return listings_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> listings_{0};
};

class TransferOutOfMemory : public ProviderTest {};

// libcurl refuses a request that does not fit its buffers as out of memory
// (here an Authorization header over 1 MiB): one attempt, the run's own
// text, no retries.
TEST_F(TransferOutOfMemory, IsNotRetried) {
  LongTokenPlatform platform;
  WriteConfig(platform.URL());
  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(res.err, "fatal error: out of memory\n");
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(platform.listings(), 0);
}

}  // namespace
}  // namespace e2e
