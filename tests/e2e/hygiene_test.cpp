// What a run holds and leaves: only the three channels, the log file and
// the connection of the request in flight are open; no child process is
// left behind; the log file is only ever appended to, and a log that cannot
// be written never changes the command's outcome.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>

#include "fixture.h"
#include "process_probe.h"

namespace e2e {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr char kApp[] = "garm-0a1b2c3d-garm-runner1";

class Hygiene : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }

  RunOptions Options(const std::string& command, const std::string& instance = "") {
    RunOptions options;
    options.env = {{"GARM_COMMAND", command},
                   {"GARM_CONTROLLER_ID", kControllerID},
                   {"GARM_POOL_ID", kPoolID},
                   {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
    if (!instance.empty()) options.env["GARM_INSTANCE_ID"] = instance;
    options.cwd = dir_;
    return options;
  }

  // Runs options with endpoint's next answer held back; while it is held,
  // look(pid) runs, then the run is ended with SIGTERM.
  RunResult RunHeldAt(RunOptions options, const std::string& endpoint,
                      const std::function<void(pid_t)>& look) {
    AddFault(R"({"kind":"delay","ms":60000,"count":1,"endpoint":")" + endpoint + R"("})");
    std::int64_t before = State().counters[endpoint];
    std::thread prober;
    options.on_start = [&](pid_t pid) {
      prober = std::thread([&, pid] {
        EXPECT_TRUE(WaitForCount(endpoint, before + 1)) << endpoint;
        look(pid);
        ::kill(pid, SIGTERM);
      });
    };
    auto res = RunProvider(options);
    prober.join();
    return res;
  }

  void ExpectOnlyChannelsLogAndOneConnection(const std::map<std::string, std::string>& env);
};

// Holds the last request of three runs and looks at what the provider has
// open meanwhile; env is added to each run's environment.
void Hygiene::ExpectOnlyChannelsLogAndOneConnection(const std::map<std::string, std::string>& env) {
  auto made = Run("CreateInstance", env, BootstrapJSON("garm-runner2", kPoolID));
  ASSERT_EQ(made.exit_status, 0) << made.err;
  struct Case {
    std::string command, instance, held, err;
  } cases[] = {
      // The last request of each run: every earlier one has let go of its
      // connection by then.
      {.command = "CreateInstance",
       .held = "CreateAppInst",
       .err = "failed to run command: failed to create instance in provider: CreateAppInstance "
              "failed: HTTP request failed: context canceled\n"},
      {.command = "DeleteInstance",
       .instance = "garm-runner2",
       .held = "DeleteApp",
       .err = "failed to run command: failed to delete instance from provider: DeleteApp failed: "
              "HTTP request failed: context canceled\n"},
      {.command = "ListInstances",
       .held = "login",
       .err = "failed to run command: failed to list instances from provider: ShowAppInstances "
              "failed: failed to attach auth: failed to get token: Post \"" +
              emu_->url() + "/api/v1/login\": context canceled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto options = Options(c.command, c.instance);
    options.env.insert(env.begin(), env.end());
    if (c.command == "CreateInstance") options.stdin_text = BootstrapJSON("garm-runner1", kPoolID);
    std::vector<OpenDescriptor> fds;
    std::vector<pid_t> children;
    auto res = RunHeldAt(options, c.held, [&](pid_t pid) {
      fds = OpenDescriptors(pid);
      children = Children(pid);
    });
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err);
    EXPECT_THAT(children, IsEmpty());

    std::vector<std::string> targets;
    for (const auto& d : fds) targets.push_back(std::to_string(d.fd) + " " + d.target);
    SCOPED_TRACE(::testing::PrintToString(targets));
    ASSERT_GE(fds.size(), 4u);
    EXPECT_EQ(fds[0].fd, 0);
    EXPECT_EQ(fds[1].fd, 1);
    EXPECT_EQ(fds[2].fd, 2);
    if (c.command == "CreateInstance") {
      EXPECT_THAT(fds[0].target, StartsWith("pipe:"));
    } else {
      EXPECT_EQ(fds[0].target, "/dev/null");
    }
    EXPECT_THAT(fds[1].target, StartsWith("pipe:"));
    EXPECT_THAT(fds[2].target, StartsWith("pipe:"));
    int logs = 0, connections = 0;
    for (std::size_t i = 3; i < fds.size(); ++i) {
      const auto& d = fds[i];
      if (d.target == log_path_) {
        ++logs;
        EXPECT_NE(d.flags & O_APPEND, 0u);
        EXPECT_NE(d.flags & O_CLOEXEC, 0u);
        EXPECT_EQ(d.flags & O_ACCMODE, static_cast<unsigned long>(O_RDWR));
      } else if (d.tcp_peer_port >= 0) {
        EXPECT_EQ(d.tcp_peer_port, EmulatorPort());
        ++connections;
      } else {
        // libcurl's own wake-up channel for each transfer handle, local to
        // the process.
        EXPECT_THAT(d.target, ::testing::AnyOf(StartsWith("socket:"), "anon_inode:[eventfd]"));
      }
    }
    EXPECT_EQ(logs, 1);
    EXPECT_EQ(connections, 1);
  }
}

TEST_F(Hygiene, ARunHoldsOnlyItsChannelsTheLogAndOneConnection) {
  ExpectOnlyChannelsLogAndOneConnection({});
}

TEST_F(Hygiene, OverHTTPSToo) {
  std::string cert = StartTLSEmulator();
  ExpectOnlyChannelsLogAndOneConnection({{"SSL_CERT_FILE", cert}});
}

// The test process adopts whatever a run would leave running, so a child
// that outlives the provider shows up here.
TEST_F(Hygiene, NoRunLeavesAProcessBehind) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto created = Create("garm-runner1");
  EXPECT_EQ(created.exit_status, 0) << created.err;
  auto listed = Run("ListInstances");
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  AddFault(R"({"kind":"status","status":403,"endpoint":"DeleteAppInst","body":"no"})");
  auto refused = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}});
  EXPECT_EQ(refused.exit_status, 1);
  auto deleted = Run("DeleteInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}});
  EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
  auto version = Run("GetVersion");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(Children(getpid()), ElementsAre(emu_->pid()));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Lines are only ever added at the end: what was there stays byte for byte,
// also what another writer adds while a run is under way.
TEST_F(Hygiene, TheLogIsOnlyAppendedTo) {
  using namespace std::string_literals;
  const std::string earlier = "old\0bytes \xff\xfe and no line break"s;
  ASSERT_EQ(earlier.size(), 30u);
  WriteFile(log_path_, earlier);
  ASSERT_EQ(Run("GetVersion").out, ProviderVersion());
  ASSERT_EQ(Create("garm-runner1").exit_status, 0);
  ASSERT_EQ(Run("StopInstance", {{"GARM_INSTANCE_ID", "garm-runner1"}}).exit_status, 1);
  std::string after_three = ReadFile(log_path_);
  ASSERT_THAT(after_three, StartsWith(earlier));

  // The run logs its first line, waits on the platform while another writer
  // appends, then logs its failure after that writer's text.
  auto res = RunHeldAt(Options("DeleteInstance", "garm-runner1"), "ShowAppInst", [&](pid_t) {
    int fd = ::open(log_path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "another writer\n", 15), 15);
    ::close(fd);
  });
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(res.err,
            "failed to run command: failed to delete instance from provider: ShowAppInstances "
            "failed: HTTP request failed: context canceled\n");
  std::string log = ReadFile(log_path_);
  ASSERT_THAT(log, StartsWith(after_three));
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_THAT(log.substr(after_three.size()),
              MatchesRegex(stamp + "Executing DeleteInstance garm-runner1\n" + "another writer\n" +
                           stamp + "Error in method DeleteInstance\\(\\) ShowAppInstances\n" +
                           stamp + "failed to run command: [^\n]*: context canceled\n"));
}

// /dev/full opens like any file and refuses every write with ENOSPC: the
// outcome stays the command's, and a run that logs says so once on
// standard error, before what the outcome writes there.
TEST_F(Hygiene, ALogThatCannotBeWrittenChangesNoOutcomeAndIsSaidOnce) {
  std::string text = ReadFile(config_path_);
  text.replace(text.find(log_path_), log_path_.size(), "/dev/full");
  WriteFile(config_path_, text);
  const std::string notice =
      "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} failed to write log file: write "
      "/dev/full: no space left on device; this run's later log lines may be lost as well\n";
  struct Case {
    std::string command, instance;
    int status;
    std::string out, err;
  } cases[] = {
      {.command = "CreateInstance",
       .status = 0,
       .out = R"({"provider_id":")" + std::string(kApp) + R"(","name":")" + kApp +
              R"(","os_type":"linux","os_arch":"amd64","status":"running"})",
       .err = notice},
      {.command = "ListInstances",
       .status = 0,
       .out = std::string(R"([{"provider_id":")") + kApp +
              R"(","name":"garm-runner1","os_type":"linux","os_arch":"amd64","status":"running"}])",
       .err = notice},
      {.command = "DeleteInstance", .instance = "garm-runner1", .status = 0, .err = notice},
      // It logs nothing.
      {.command = "GetVersion", .status = 0, .out = ProviderVersion()},
      {.command = "StopInstance",
       .instance = "garm-runner1",
       .status = 1,
       .err = notice +
              "failed to run command: failed to stop instance: Stop\\(\\) not implemented, "
              "called with instance: garm-runner1, force: true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::map<std::string, std::string> env;
    if (!c.instance.empty()) env["GARM_INSTANCE_ID"] = c.instance;
    auto res = c.command == "CreateInstance" ? Create("garm-runner1") : Run(c.command, env);
    EXPECT_EQ(res.exit_status, c.status);
    EXPECT_EQ(res.out, c.out);
    EXPECT_TRUE(std::regex_match(res.err, std::regex(c.err))) << res.err;
  }
  EXPECT_THAT(InstanceNames(), IsEmpty());
}

}  // namespace
}  // namespace e2e
