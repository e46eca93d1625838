// Running out of memory is a failed run like any other: under a cap on its
// address space, an input too large to hold ends the run with status 1 and
// a text that says so, never with an abort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace e2e
