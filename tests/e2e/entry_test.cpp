// What GARM sees on each outcome of a run: standard output, standard
// error, the exit status and the log file, including runs cut short by a
// signal and runs over HTTPS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "fixture.h"
#include "process_probe.h"

namespace e2e {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Runs the provider executable to its end in different circumstances and compares its output,
// error text, exit status and log with what is expected. Each test writes a configuration or
// starts an emulator through the fixture and makes its runs with Run, Create or RunProvider.
// Status 1 covers failures before the log is opened and failures of a command; status 2 stands for
// a log that cannot be opened. The signal test needs a second thread, because RunProvider returns
// only when the child has ended.
class Entry : public ProviderTest {};

TEST_F(Entry, EnvironmentAndConfigurationFailuresLeaveNoLog) {
  WriteConfig("http://127.0.0.1:1");
  struct Case {
    // Laid over Run's defaults, where an empty value removes the variable: the first case runs
    // with no GARM_COMMAND at all.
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
    // These texts end without a newline, unlike the failures of a command below, and the exact
    // comparison holds that difference.
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
  }
  // With a hyphen in the section's name, the url belongs to a table that the provider does not
  // read, so the error reports tarn_velo.url as undefined.
  WriteFile(config_path_, "log_file = \"" + log_path_ + "\"\n[tarn-velo]\nurl = \"http://x\"\n");
  auto bad_config = Run("GetVersion");
  EXPECT_EQ(bad_config.exit_status, 1);
  EXPECT_EQ(
      bad_config.err,
      R"x(Error creating provider: "error loading config: error validating config: tarn_velo.url is not )x"
      R"x(defined in provider config (note: TOML section must be [tarn_velo] not [tarn-velo])")x");
  // Both configurations name this log file, so its absence shows that none of the five runs got as
  // far as creating it.
  EXPECT_FALSE(std::filesystem::exists(log_path_));
}

TEST_F(Entry, ALogFileThatCannotBeOpenedEndsWithStatusTwo) {
  WriteConfig("http://127.0.0.1:1");
  std::string text = ReadFile(config_path_);
  // A directory that does not exist makes the open fail for root too, which a lack of permission
  // would not. WriteConfig put log_path_ into the text, so find succeeds; with npos, replace would
  // throw.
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
  // Written before the first run, so that a provider which truncated the log would lose this line.
  WriteFile(log_path_, "earlier line\n");
  auto version = Run("GetVersion");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, ProviderVersion());
  EXPECT_EQ(version.err, "");
  auto stop = Run("StopInstance", {{"GARM_INSTANCE_ID", "r1"}});
  EXPECT_EQ(stop.exit_status, 1);
  EXPECT_EQ(stop.err,
            "failed to run command: failed to stop instance: Stop() not implemented, called with "
            "instance: "
            "r1, force: true\n");
  // v0.1.1 passes the check of the environment and fails as a command, so its error is logged;
  // v0.1.2 above is refused before there is a log.
  auto v011 = Run("GetVersion", {{"GARM_INTERFACE_VERSION", "v0.1.1"}});
  EXPECT_EQ(v011.exit_status, 1);
  // The text names the setting in GARM's configuration that selects it.
  EXPECT_EQ(v011.err,
            "failed to run command: provider does not implement the provider interface of "
            "version v0.1.1; set interface_version = \"v0.1.0\" under [provider.external] in "
            "GARM's configuration\n");
  EXPECT_EQ(v011.out, "");

  std::string log = ReadFile(log_path_);
  EXPECT_THAT(log, StartsWith("earlier line\n"));
  // Each failed run's text on standard error is its last line in the log.
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  // MatchesRegex must match the whole log, so this also holds that the successful GetVersion logs
  // nothing: three lines follow the earlier one, two from Stop and one from the refused version.
  // [^\n]* keeps the last match within its line.
  EXPECT_THAT(log, MatchesRegex("earlier line\n" + stamp + "Executing Stop r1\n" + stamp +
                                "failed to run command: failed to stop instance: Stop\\(\\) not "
                                "implemented, called with instance: r1, force: true\n" +
                                stamp + "failed to run command: [^\n]*v0\\.1\\.1[^\n]*\n"));
  struct stat st {};
  ASSERT_EQ(::stat(log_path_.c_str(), &st), 0);
  // A file that already exists keeps its mode when it is opened, so the mode is checked on one
  // that the provider has to create itself.
  std::filesystem::remove(log_path_);
  ASSERT_EQ(Run("GetVersion").exit_status, 0);
  ASSERT_EQ(::stat(log_path_.c_str(), &st), 0);
  // umask can be read only by setting it, so the lambda sets 0 and puts the old mask back at once.
  // A mask of 022 leaves 0644, and 077 leaves 0600.
  EXPECT_EQ(
      st.st_mode & 0777, 0644u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

// v<major>.<minor>.<patch> of project(VERSION), and for any build but the
// tagged release the commit it was built from, as GetVersion and --version
// print it.
TEST_F(Entry, TheVersionIsTheProjectsWithTheCommitUnlessItIsTheTaggedRelease) {
  WriteConfig("http://127.0.0.1:1");
  auto version = Run("GetVersion");
  ASSERT_EQ(version.exit_status, 0) << version.err;
  EXPECT_EQ(version.out, ProviderVersion());
  // Escapes the dots so that each matches only itself: 1.2.3 becomes v1\.2\.3.
  const std::string release = std::regex_replace("v" PROJECT_VERSION, std::regex("\\."), "\\.");
  // The suffix is optional as a whole: v1.2.3, v1.2.3-dev+unknown and v1.2.3-dev+g0a1b2c3-dirty
  // match, but v1.2.3-dirty does not.
  EXPECT_THAT(version.out, MatchesRegex(release + "(-dev\\+(g[0-9a-f]{7,}|unknown)(-dirty)?)?"));
  // Goes past Run, so that none of its GARM_ variables is set.
  RunOptions by_hand;
  by_hand.args = {"--version"};
  EXPECT_EQ(RunProvider(by_hand).out, version.out + "\n");
}

// A signal at three moments of a run: while the login waits for its answer,
// while the creation's progress streams in, and while a retry waits. The
// run ends through its normal failure path with the context's error.
TEST_F(Entry, ASignalDuringAnOperationEndsTheRunWithTheContextError) {
  // The long step delay keeps the creation's stream open; without it the creation could finish
  // before the signal arrives.
  StartEmulator({"--step-delay-ms", "60000"});
  const std::string login_url = emu_->url() + "/api/v1/login";
  struct Case {
    std::string moment, command, fault, endpoint, err;
  } cases[] = {
      {.moment = "login",
       .command = "ListInstances",
       .fault = R"({"kind":"delay","ms":60000,"count":1,"endpoint":"login"})",
       .endpoint = "login",
       .err = "failed to run command: failed to list instances from provider: ShowAppInstances "
              "failed: failed to attach auth: failed to get token: Post \"" +
              login_url + "\": context canceled\n"},
      {.moment = "stream",
       .command = "CreateInstance",
       .endpoint = "CreateAppInst",
       .err = "failed to run command: failed to create instance in provider: CreateAppInstance "
              "failed to parse response: failed to read response body: context canceled\n"},
      {.moment = "retry wait",
       .command = "ListInstances",
       .fault = R"({"kind":"status","status":503,"count":1000,"endpoint":"ShowAppInst"})",
       .endpoint = "ShowAppInst",
       .err = "failed to run command: failed to list instances from provider: ShowAppInstances "
              "failed: HTTP request failed: context canceled\n"},
  };
  for (const auto& c : cases) {
    for (int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(c.moment + " " + strsignal(sig));
      // Faults are held by the emulator, which all six runs share. One run does not use up the 503
      // with its count of 1000, so it would act on the next.
      ClearFaults();
      if (!c.fault.empty()) AddFault(c.fault);
      RunOptions options;
      options.env = {{"GARM_COMMAND", c.command},
                     {"GARM_CONTROLLER_ID", kControllerID},
                     {"GARM_POOL_ID", kPoolID},
                     {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
      if (c.command == "CreateInstance") {
        // Both creations go to the same emulator, so each signal gets a runner name of its own,
        // such as garm-sig15 for SIGTERM.
        options.stdin_text = BootstrapJSON("garm-sig" + std::to_string(sig), kPoolID);
      }
      options.cwd = dir_;
      // The counters run on from one run to the next, so the wait is for one more than this value,
      // which must be read before the child starts.
      std::int64_t before = State().counters[c.endpoint];
      std::thread signaller;
      // Set by the signalling thread and read after the join, so it needs no lock. The signal is
      // sent even when the wait fails, which ends the run early and leaves this false to report
      // it.
      bool reached = false;
      options.on_start = [&](pid_t pid) {
        // Waiting in a thread lets on_start return while RunProvider goes on with the child. pid
        // is captured by value because the callback's parameter is gone by the time it is used.
        signaller = std::thread([&, pid] {
          // The request has reached the platform, which holds its answer
          // back; for the stream, the provider has also read the first
          // progress line, so the answer has begun.
          reached = WaitForCount(c.endpoint, before + 1) &&
                    (c.moment != "stream" || WaitForAnswerTakenIn(pid, EmulatorPort()));
          ::kill(pid, sig);
        });
      };
      auto res = RunProvider(options);
      // Must come before reached is read, and before signaller is destroyed: destroying a thread
      // that is still joinable ends the test program.
      signaller.join();
      EXPECT_TRUE(reached);
      EXPECT_EQ(res.exit_status, 1);
      EXPECT_EQ(res.out, "");
      EXPECT_EQ(res.err, c.err);
    }
  }
}

TEST_F(Entry, RunsOverHTTPSWithAPrivateAuthority) {
  std::string cert = StartTLSEmulator();

  // Create sets no SSL_CERT_FILE, so this run does not know the authority that signed the
  // emulator's certificate.
  auto untrusted = Create("garm-tls");
  EXPECT_EQ(untrusted.exit_status, 1);
  EXPECT_THAT(untrusted.err, HasSubstr("ShowApp failed: "));

  // The same record as above with only the certificate's path added, so that the variable accounts
  // for the different outcome.
  auto trusted =
      Run("CreateInstance", {{"SSL_CERT_FILE", cert}}, BootstrapJSON("garm-tls", kPoolID));
  EXPECT_EQ(trusted.exit_status, 0) << trusted.err;
  EXPECT_THAT(trusted.out, HasSubstr(R"("status":"running")"));
  // Each run is a new process with its own environment, so the path has to be given again.
  auto listed = Run("ListInstances", {{"SSL_CERT_FILE", cert}});
  EXPECT_THAT(listed.out, HasSubstr(R"("name":"garm-tls")"));
}

}  // namespace
}  // namespace e2e
