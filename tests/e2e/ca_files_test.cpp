// The CA certificates of a run over HTTPS: the configuration's ca_cert_file
// trusted ahead of SSL_CERT_FILE, and CA files that are not small regular
// files failing the run at once, before anything is sent, naming the path.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "fixture.h"
#include "testing/fifo_watchdog.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::ReadFile;
using testing_support::WriteFile;

class CAFiles : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    ca_cert_ = StartTLSEmulator();
    NewRequests();
  }

  // Runs command as GARM does with env added; should the run still go on
  // after a generous wait, SIGTERM ends it and the pipes are opened for
  // writing, so that the test fails instead of hanging.
  RunResult RunGuarded(const std::string& command, const std::map<std::string, std::string>& env,
                       const std::vector<std::string>& fifos) {
    RunOptions options;
    options.env = {{"GARM_COMMAND", command},
                   {"GARM_CONTROLLER_ID", kControllerID},
                   {"GARM_POOL_ID", kPoolID},
                   {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
    options.env.insert(env.begin(), env.end());
    options.cwd = dir_;
    std::atomic<pid_t> child{0};
    options.on_start = [&child](pid_t pid) { child = pid; };
    testing_support::FifoWatchdog watchdog(fifos, std::chrono::seconds(30), [&child] {
      if (pid_t pid = child; pid > 0) ::kill(pid, SIGTERM);
    });
    auto res = RunProvider(options);
    EXPECT_FALSE(watchdog.Expired());
    return res;
  }

  std::string LoginError(const std::string& reason) const {
    return "failed to run command: failed to list instances from provider: ShowAppInstances "
           "failed: failed to attach auth: failed to get token: Post \"" +
           emu_->url() + "/api/v1/login\": " + reason + "\n";
  }

  std::string ca_cert_;
};

TEST_F(CAFiles, TheConfiguredBundleIsTrustedAheadOfSSLCertFile) {
  testing_support::TestCertificateAuthority other(dir_, "other-ca");
  const std::map<std::string, std::string> other_trust = {{"SSL_CERT_FILE", other.cert()}};
  auto untrusted = Run("ListInstances", other_trust);
  EXPECT_EQ(untrusted.exit_status, 1);
  EXPECT_THAT(untrusted.err, HasSubstr("SSL certificate problem"));

  // Beside the configuration, named relative to it; the run's working
  // directory is another.
  std::filesystem::create_directories(dir_ + "/etc/certs");
  WriteFile(dir_ + "/etc/certs/private-ca.pem", ReadFile(ca_cert_));
  WriteConfig("", "certs/private-ca.pem");
  std::filesystem::rename(config_path_, dir_ + "/etc/provider.toml");
  config_path_ = dir_ + "/etc/provider.toml";
  auto created = Run("CreateInstance", other_trust, BootstrapJSON("garm-ca", kPoolID));
  EXPECT_EQ(created.exit_status, 0) << created.err;
  auto listed = Run("ListInstances", other_trust);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr(R"("name":"garm-ca")"));
}

TEST_F(CAFiles, AConfiguredBundleThatIsNoSmallRegularFileFailsBeforeAnythingIsSent) {
  const std::string fifo = dir_ + "/fifo.pem", folder = dir_ + "/folder.pem";
  const std::string big = dir_ + "/big.pem", missing = dir_ + "/missing.pem";
  const std::string text = dir_ + "/text.pem";
  WriteFile(text, "no certificate here\n");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(ca_cert_, big);
  std::filesystem::resize_file(big, (16 << 20) + 1);
  struct Case {
    std::string path, reason;
  } cases[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {folder, "read " + folder + ": is a directory"},
      {fifo, "read " + fifo + ": not a regular file but a named pipe"},
      {big,
       "read " + big +
           ": file is 16777217 bytes, larger than the 8000000 bytes that a CA bundle may hold"},
      {text, text + " holds no PEM certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    WriteConfig("", c.path);
    auto res = RunGuarded("ListInstances", {{"SSL_CERT_FILE", ca_cert_}}, {fifo});
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.err,
              "Error creating provider: \"error loading config: error reading ca_cert_file: " +
                  c.reason + "\"");
    EXPECT_EQ(res.out, "");
  }
  EXPECT_THAT(NewRequests(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(log_path_));
}

// A named pipe that OpenSSL would open waits for a writer that never
// comes: the run refuses it instead, at once and naming it.
TEST_F(CAFiles, ANamedPipeAsACAFileEndsTheRunAtOnceNamingIt) {
  const std::string fifo = dir_ + "/ca-fifo.pem";
  const std::string hashed = dir_ + "/hashed";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(hashed);
  const std::string entry = hashed + "/" + ca_->HashedName();
  ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
  struct Case {
    std::map<std::string, std::string> env;
    std::string reason;
  } cases[] = {
      {{{"SSL_CERT_FILE", fifo}},
       "SSL_CERT_FILE: read " + fifo + ": not a regular file but a named pipe"},
      {{{"SSL_CERT_DIR", hashed}},
       "SSL_CERT_DIR: read " + entry + ": not a regular file but a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    auto res = RunGuarded("ListInstances", c.env, {fifo, entry});
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.err, LoginError(c.reason));
    EXPECT_EQ(res.out, "");
  }
  EXPECT_THAT(NewRequests(), IsEmpty());
}

// Reading the bundle up front leaves the run's signal handling as it was:
// SIGTERM ends a run whose login waits for the platform.
TEST_F(CAFiles, SIGTERMStillEndsARunOverHTTPS) {
  WriteConfig("", ca_cert_);
  AddFault(R"({"kind":"delay","ms":60000,"count":1,"endpoint":"login"})");
  std::int64_t before = State().counters["login"];
  std::thread signaller;
  bool reached = false;
  RunOptions options;
  options.env = {{"GARM_COMMAND", "ListInstances"},
                 {"GARM_CONTROLLER_ID", kControllerID},
                 {"GARM_POOL_ID", kPoolID},
                 {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
  options.cwd = dir_;
  options.on_start = [&](pid_t pid) {
    signaller = std::thread([&, pid] {
      reached = WaitForCount("login", before + 1);
      ::kill(pid, SIGTERM);
    });
  };
  auto res = RunProvider(options);
  signaller.join();
  EXPECT_TRUE(reached);
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(res.err, LoginError("context canceled"));
}

}  // namespace
}  // namespace e2e
