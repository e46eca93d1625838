// What GARM sees on each outcome of a run: standard output, standard
// error, the exit status and the log file, including runs cut short by a
// signal and runs over HTTPS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

class Entry : public ProviderTest {};

TEST_F(Entry, EnvironmentAndConfigurationFailuresLeaveNoLog) {
  WriteConfig("http://127.0.0.1:1");
  struct Case {
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{{"GARM_COMMAND", ""}},
       R"(Error getting environment: "failed to validate execution environment: missing GARM_COMMAND")"},
      {{{"GARM_INTERFACE_VERSION", "v0.1.2"}},
       R"(Error getting environment: "unsupported interface version: v0.1.2")"},
      {{{"GARM_COMMAND", "GetSupportedInterfaceVersions"}},
       R"(Error getting environment: "failed to validate execution environment: unknown GARM_COMMAND: GetSupportedInterfaceVersions")"},
      {{{"GARM_PROVIDER_CONFIG_FILE", "C:\\garm\\\"x\".toml"}},
       R"(Error getting environment: "failed to validate execution environment: error accessing config file: lstat C:\\garm\\\"x\".toml: no such file or directory")"},
  };
  for (const auto& c : cases) {
    auto res = Run("GetVersion", c.env);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
  }
  WriteFile(config_path_, "log_file = \"" + log_path_ + "\"\n[tarn-velo]\nurl = \"http://x\"\n");
  auto bad_config = Run("GetVersion");
  EXPECT_EQ(bad_config.exit_status, 1);
  EXPECT_EQ(
      bad_config.err,
      R"x(Error creating provider: "error loading config: error validating config: tarn_velo.url is not )x"
      R"x(defined in provider config (note: TOML section must be [tarn_velo] not [tarn-velo])")x");
  EXPECT_FALSE(std::filesystem::exists(log_path_));
}

TEST_F(Entry, ALogFileThatCannotBeOpenedEndsWithStatusTwo) {
  WriteConfig("http://127.0.0.1:1");
  std::string text = ReadFile(config_path_);
  text.replace(text.find(log_path_), log_path_.size(), dir_ + "/missing/provider.log");
  WriteFile(config_path_, text);
  auto res = Run("GetVersion");
  EXPECT_EQ(res.exit_status, 2);
  EXPECT_EQ(res.out, "");
  EXPECT_THAT(
      res.err,
      MatchesRegex(
          "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} open .*/missing/provider.log: "
          "no such file or directory\n"));
}

TEST_F(Entry, SuccessWritesOnlyTheOutputAndAppendsToTheLog) {
  WriteConfig("http://127.0.0.1:1");  // GetVersion and Stop never reach the platform
  WriteFile(log_path_, "earlier line\n");
  auto version = Run("GetVersion");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "v0.0.0-unknown");
  EXPECT_EQ(version.err, "");
  auto stop = Run("StopInstance", {{"GARM_INSTANCE_ID", "r1"}});
  EXPECT_EQ(stop.exit_status, 1);
  EXPECT_EQ(stop.err,
            "failed to run command: failed to stop instance: Stop() not implemented, called with "
            "instance: "
            "r1, force: true\n");
  auto v011 = Run("GetVersion", {{"GARM_INTERFACE_VERSION", "v0.1.1"}});
  EXPECT_EQ(v011.exit_status, 1);
  EXPECT_THAT(v011.err, StartsWith("failed to run command: "));
  EXPECT_THAT(v011.err, HasSubstr("v0.1.1"));

  std::string log = ReadFile(log_path_);
  EXPECT_THAT(log, StartsWith("earlier line\n"));
  EXPECT_THAT(log, MatchesRegex("earlier line\n[0-9]{4}/[0-9]{2}/[0-9]{2} "
                                "[0-9]{2}:[0-9]{2}:[0-9]{2} Executing Stop r1\n"));
  struct stat st {};
  ASSERT_EQ(::stat(log_path_.c_str(), &st), 0);
  std::filesystem::remove(log_path_);
  ASSERT_EQ(Run("GetVersion").exit_status, 0);
  ASSERT_EQ(::stat(log_path_.c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0644u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

TEST_F(Entry, ASignalDuringARetryWaitEndsTheRunWithTheContextError) {
  StartEmulator(
      {"--fault", R"({"kind":"status","status":503,"count":1000,"endpoint":"ShowAppInst"})"});
  for (int sig : {SIGTERM, SIGINT}) {
    RunOptions options;
    options.env = {{"GARM_COMMAND", "ListInstances"},
                   {"GARM_CONTROLLER_ID", kControllerID},
                   {"GARM_POOL_ID", kPoolID},
                   {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
    options.cwd = dir_;
    std::thread signaller;
    std::int64_t before = State().counters["ShowAppInst"];
    options.on_start = [&](pid_t pid) {
      signaller = std::thread([this, pid, sig, before] {
        // The first 503 has been answered: the provider now waits to retry.
        for (int i = 0; i < 2000 && State().counters["ShowAppInst"] <= before; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, sig);
      });
    };
    auto res = RunProvider(options);
    signaller.join();
    EXPECT_EQ(res.exit_status, 1) << sig;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err,
              "failed to run command: failed to list instances from provider: ShowAppInstances "
              "failed: HTTP "
              "request failed: context canceled\n");
    AddFault(R"({"kind":"status","status":503,"count":1000,"endpoint":"ShowAppInst"})");
  }
}

TEST_F(Entry, RunsOverHTTPSWithAPrivateAuthority) {
  std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
  std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  StartEmulator({"--tls-cert", cert, "--tls-key", key});
  ASSERT_THAT(emu_->url(), StartsWith("https://"));

  auto untrusted = Create("garm-tls");
  EXPECT_EQ(untrusted.exit_status, 1);
  EXPECT_THAT(untrusted.err, HasSubstr("ShowApp failed: "));

  auto trusted =
      Run("CreateInstance", {{"SSL_CERT_FILE", cert}}, BootstrapJSON("garm-tls", kPoolID));
  EXPECT_EQ(trusted.exit_status, 0) << trusted.err;
  EXPECT_THAT(trusted.out, HasSubstr(R"("status":"running")"));
  auto listed = Run("ListInstances", {{"SSL_CERT_FILE", cert}});
  EXPECT_THAT(listed.out, HasSubstr(R"("name":"garm-tls")"));
}

}  // namespace
}  // namespace e2e
