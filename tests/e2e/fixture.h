// A test's own TarnVelo emulator, provider configuration and log file, and
// the provider executable run against them as GARM runs it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator_process.h"
#include "garm_run.h"
#include "tarnvelo/v2/types.h"
#include "testing/certificates.h"
#include "testing/temp_dir.h"

namespace e2e {

inline constexpr char kPassword[] = "pa55-w0rd-e2e";
inline constexpr char kControllerID[] = "c0ffee00-1111-2222-3333-444444444444";
inline constexpr char kPoolID[] = "0a1b2c3d-aaaa-bbbb-cccc-dddddddddddd";
inline constexpr char kOtherPoolID[] = "99887766-aaaa-bbbb-cccc-dddddddddddd";

struct RegionState {
  std::vector<tarnvelo::v2::App> apps;
  std::vector<tarnvelo::v2::AppInstance> app_instances;
};
struct EmulatorState {
  std::map<std::string, RegionState> regions;
  std::map<std::string, std::int64_t> counters;
  std::vector<std::string> requests;
};

// The factor for the bounds on a run's peak memory. The provider is built
// with the same flags as the tests; under AddressSanitizer its shadow
// memory, redzones and quarantine roughly triple what a run holds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kSanitizerFactor = 3;
#else
inline constexpr long kSanitizerFactor = 1;
#endif

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the emulator with extra flags (before the first Run).
  void StartEmulator(const std::vector<std::string>& flags = {});
  // Makes a certificate authority (ca_) in the test's directory and a
  // certificate for 127.0.0.1 that it signs, (re)starts the emulator on
  // HTTPS with that, and gives the authority's certificate path, which a
  // run trusts through SSL_CERT_FILE.
  std::string StartTLSEmulator();
  // Writes the configuration files; url defaults to the emulator's. A
  // ca_cert_file is written as given.
  void WriteConfig(const std::string& url = "", const std::string& ca_cert_file = "");

  RunResult Run(const std::string& command, const std::map<std::string, std::string>& env = {},
                std::optional<std::string> stdin_text = std::nullopt);
  RunResult Create(const std::string& name, const std::string& pool = kPoolID,
                   const std::string& extra = "");

  EmulatorState State();
  // The platform requests since the last call, by endpoint name.
  std::vector<std::string> NewRequests();
  void AddFault(const std::string& json);
  void ClearFaults();
  // Polls the emulator (bounded) until it has counted at least n requests to
  // endpoint; false when that does not happen in time.
  bool WaitForCount(const std::string& endpoint, std::int64_t n);
  int EmulatorPort() const;
  // An App and App instance that the provider did not make, in the same
  // organisation and region.
  void CreateForeignInstance(const std::string& name);
  // The names of the App instances and of the Apps stored in region EU.
  std::vector<std::string> InstanceNames();
  std::vector<std::string> AppNames();

  // The test's directory: the configuration, the log, and what a test adds.
  testing_support::ScopedTempDir temp_dir_{"provider-e2e"};
  std::string dir_;
  std::string config_path_;
  std::string log_path_;
  std::optional<emulator::EmulatorProcess> emu_;
  std::optional<testing_support::TestCertificateAuthority> ca_;
  std::size_t seen_requests_ = 0;
  // Run measures the provider's peak memory (RunResult::max_rss_kib).
  bool measure_memory_ = false;
  // Run hands the provider's pid to this once it runs (RunOptions::on_start).
  std::function<void(pid_t)> on_start_;
  // Run chroots the provider into this directory (RunOptions::root).
  std::string root_;
};

// The version that the executable under test reports:
// $GARM_PROVIDER_TEST_VERSION when set (a release build stamps its own), else
// the one this build gives the provider.
std::string ProviderVersion();

// The bootstrap record GARM writes for a runner of a pool.
std::string BootstrapJSON(const std::string& name, const std::string& pool,
                          const std::string& extra = "");

}  // namespace e2e
