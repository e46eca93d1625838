// Reading the host environment: version selection, the bootstrap record from
// standard input, and the validation order with its messages.
#include "hostprotocol/environment.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "base/read_all.h"
#include "mask/registry.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace hostprotocol {
namespace {

namespace fs = std::filesystem;

// A process as the host starts it: variables, standard input, a terminal or not.
struct FakeHost {
  // An unset variable reads as an empty string, as Getenv below shows, so no case can tell the two
  // apart.
  std::map<std::string, std::string> env;
  // The default is a read that succeeds with nothing in it, which is a different case from a read
  // that fails.
  std::optional<std::string> stdin_data = std::string();  // nullopt: the read fails
  // Takes precedence over stdin_data, since ReadStdin looks at it first.
  std::optional<base::Error> stdin_error;                 // how it fails, when set
  bool terminal = false;
  // The two counters let a test prove that a step was not taken at all, which the returned error
  // alone cannot show.
  int stdin_reads = 0;
  int terminal_checks = 0;

  // The callbacks hold this object's address, so the host must outlive the returned input and stay
  // where it is. They look at the fields when called, so a later change to env shows in the next
  // read.
  HostInput Input() {
    return HostInput{
        .Getenv =
            [this](const char* name) {
              // Searches instead of indexing, so that asking for a variable never adds it to the
              // map.
              auto it = env.find(name);
              return it == env.end() ? std::string() : it->second;
            },
        .ReadStdin = [this]() -> base::Result<std::string> {
          // Counted before the outcome is chosen, so a failed read counts as well.
          ++stdin_reads;
          if (stdin_error) return base::Fail(*stdin_error);
          if (!stdin_data) return base::Fail("read /dev/stdin: input/output error");
          return *stdin_data;
        },
        .StdinIsTerminal =
            [this] {
              ++terminal_checks;
              return terminal;
            },
    };
  }
};

class HostEnvironmentTest : public ::testing::Test {
 protected:
  // The link's target is never created. The config check looks at the link itself, as the lstat in
  // its messages says, so a dangling link still passes it.
  void SetUp() override {
    config_ = dir_.WriteFile("config.toml", "log_file = \"l\"\n");
    dangling_ = dir_.Path("dangling.toml");
    fs::create_symlink(dir_.Path("nowhere.toml"), dangling_);
  }

  // Everything a GetInstance call needs under either version.
  std::map<std::string, std::string> Complete(std::string command) {
    // GARM_INTERFACE_VERSION is left out on purpose: a test gets the behaviour without a version
    // unless it adds one.
    return {{"GARM_COMMAND", std::move(command)},
            {"GARM_CONTROLLER_ID", "ctrl"},
            {"GARM_POOL_ID", "pool"},
            {"GARM_PROVIDER_CONFIG_FILE", config_},
            {"GARM_INSTANCE_ID", "inst"}};
  }

  testing_support::ScopedTempDir dir_{"hostenv_test"};
  std::string config_, dangling_;
};

// Folds success and failure into one string, so that a table can hold either in a single column.
// It tells nothing about the values read, which need their own checks.
std::string Outcome(const base::Result<HostEnvironment>& r) {
  return r.has_value() ? "ok" : r.error().Text();
}

// Many rows break two things at once, and the wanted message shows which is checked first. The
// version comes before everything and has no prefix, then the command's presence, the config
// file's presence, its lstat, and the controller ID. After these come the IDs a command needs:
// StopInstance under v0.1.1 with neither ID reports the instance ID, not the pool ID.
TEST_F(HostEnvironmentTest, ValidationOrderAndMessages) {
  const std::string v = "failed to validate execution environment: ";
  using Env = std::map<std::string, std::string>;
  // Starts from a complete environment, so a row names just what it changes and nothing else can
  // cause its error.
  auto with = [&](std::string command, const Env& changes) {
    Env env = Complete(std::move(command));
    for (const auto& [k, val] : changes) {
      // Removes the variable, whereas an empty value keeps it present but blank. Both must be
      // reported as missing.
      if (val == "<unset>") {
        env.erase(k);
      } else {
        env[k] = val;
      }
    }
    return env;
  };
  // The wanted text is compared whole, so a changed prefix, quote or space in a message fails the
  // row. The version matters to the same command: GetInstance without a pool ID passes by default
  // and fails under v0.1.1.
  struct Case {
    Env env;
    std::string want;
  } cases[] = {
      {{}, v + "missing GARM_COMMAND"},
      {with("", {{"GARM_PROVIDER_CONFIG_FILE", ""}}), v + "missing GARM_COMMAND"},
      {with("GetVersion", {{"GARM_PROVIDER_CONFIG_FILE", "<unset>"}, {"GARM_CONTROLLER_ID", ""}}),
       v + "missing GARM_PROVIDER_CONFIG_FILE"},
      {with("GetVersion", {{"GARM_PROVIDER_CONFIG_FILE", "/no/such/config.toml"}}),
       v + "error accessing config file: lstat /no/such/config.toml: no such file or directory"},
      {with("GetVersion", {{"GARM_PROVIDER_CONFIG_FILE", config_ + "/x"}}),
       v + "error accessing config file: lstat " + config_ + "/x: not a directory"},
      {with("GetVersion", {{"GARM_PROVIDER_CONFIG_FILE", "/no/such"}, {"GARM_CONTROLLER_ID", ""}}),
       v + "error accessing config file: lstat /no/such: no such file or directory"},
      {with("GetVersion", {{"GARM_PROVIDER_CONFIG_FILE", dangling_}}), "ok"},
      {with("GetVersion", {{"GARM_CONTROLLER_ID", "<unset>"}}), v + "missing GARM_CONTROLLER_ID"},
      {with("ListInstances", {{"GARM_CONTROLLER_ID", ""}, {"GARM_POOL_ID", ""}}),
       v + "missing GARM_CONTROLLER_ID"},
      {with("GetVersion", {{"GARM_POOL_ID", ""}, {"GARM_INSTANCE_ID", ""}}), "ok"},
      {with("RemoveAllInstances", {{"GARM_POOL_ID", ""}, {"GARM_INSTANCE_ID", ""}}), "ok"},
      {with("ListInstances", {{"GARM_POOL_ID", ""}}), v + "missing pool ID"},
      {with("ListInstances", {{"GARM_INSTANCE_ID", ""}}), "ok"},
      {with("GetInstance", {{"GARM_INSTANCE_ID", ""}}), v + "missing instance ID"},
      {with("DeleteInstance", {{"GARM_INSTANCE_ID", ""}}), v + "missing instance ID"},
      {with("StartInstance", {{"GARM_INSTANCE_ID", ""}}), v + "missing instance ID"},
      {with("StopInstance", {{"GARM_INSTANCE_ID", ""}}), v + "missing instance ID"},
      {with("GetInstance", {{"GARM_POOL_ID", ""}}), "ok"},
      {with("GetInstance", {{"GARM_POOL_ID", ""}, {"GARM_INTERFACE_VERSION", "v0.1.1"}}),
       v + "missing pool ID"},
      {with("StopInstance",
            {{"GARM_INSTANCE_ID", ""}, {"GARM_POOL_ID", ""}, {"GARM_INTERFACE_VERSION", "v0.1.1"}}),
       v + "missing instance ID"},
      {with("GetSupportedInterfaceVersions", {}),
       v + "unknown GARM_COMMAND: GetSupportedInterfaceVersions"},
      {with("GetSupportedInterfaceVersions", {{"GARM_INTERFACE_VERSION", "v0.1.1"}}), "ok"},
      {with("ValidatePoolInfo", {{"GARM_INTERFACE_VERSION", "v0.1.1"}}), "ok"},
      {with("GetVersion", {{"GARM_INTERFACE_VERSION", "v0.1.1"}}), "ok"},
      {with("getversion", {}), v + "unknown GARM_COMMAND: getversion"},
      {with("GetVersion ", {}), v + "unknown GARM_COMMAND: GetVersion "},
      {with("GetVersion", {{"GARM_INTERFACE_VERSION", "v0.1.2"}}),
       "unsupported interface version: v0.1.2"},
      {{{"GARM_INTERFACE_VERSION", "V0.1.0"}}, "unsupported interface version: V0.1.0"},
      {{{"GARM_INTERFACE_VERSION", " v0.1.0"}}, "unsupported interface version:  v0.1.0"},
  };
  for (const auto& c : cases) {
    // A new host for each row, so no variable carries over to the next.
    FakeHost host{.env = c.env};
    EXPECT_EQ(Outcome(ReadHostEnvironment(host.Input())), c.want)
        << (c.env.contains("GARM_COMMAND") ? c.env.at("GARM_COMMAND") : "<no command>");
  }
}

// The blanks around the instance ID must survive, since trimming would name another instance than
// the host meant.
TEST_F(HostEnvironmentTest, ValuesAreKeptUnchanged) {
  FakeHost host{.env = Complete("GetInstance")};
  host.env["GARM_INSTANCE_ID"] = " inst \t";
  host.env["GARM_POOL_EXTRASPECS"] = "{\"a\":1}";
  auto env = ReadHostEnvironment(host.Input());
  ASSERT_OK(env);
  // Without a version the field stays empty; the reader does not fill in the default it works by.
  EXPECT_EQ(env->InterfaceVersion, "");
  EXPECT_EQ(env->Command, "GetInstance");
  EXPECT_EQ(env->ControllerID, "ctrl");
  EXPECT_EQ(env->PoolID, "pool");
  EXPECT_EQ(env->ProviderConfigFile, config_);
  EXPECT_EQ(env->InstanceID, " inst \t");
  EXPECT_EQ(env->PoolExtraSpecs, "") << "read under v0.1.1 only";

  // The same host is read a second time with one variable more. The extra specs were there in the
  // first read too, so the version alone makes them appear.
  host.env["GARM_INTERFACE_VERSION"] = "v0.1.1";
  env = ReadHostEnvironment(host.Input());
  ASSERT_OK(env);
  EXPECT_EQ(env->InterfaceVersion, "v0.1.1");
  EXPECT_EQ(env->PoolExtraSpecs, "{\"a\":1}");
}

// The last two commands differ from CreateInstance by case and by a trailing blank, so the match
// must be exact. The host has both a terminal and a record ready, so a wrong look at either would
// show in the counters.
TEST_F(HostEnvironmentTest, StandardInputIsReadForCreateInstanceOnly) {
  for (const char* command :
       {"GetVersion", "DeleteInstance", "StartInstance", "StopInstance", "GetInstance",
        "ListInstances", "RemoveAllInstances", "createinstance", "CreateInstance "}) {
    FakeHost host{.env = Complete(command), .stdin_data = "{\"name\":\"r\"}", .terminal = true};
    auto env = ReadHostEnvironment(host.Input());
    EXPECT_EQ(host.stdin_reads, 0) << command;
    EXPECT_EQ(host.terminal_checks, 0) << command;
    // A misspelt command may come back as an error, which holds no environment to look into.
    if (env) {
      EXPECT_EQ(env->BootstrapParams.name, "") << command;
    }
  }
}

// The prefix tells the stage that failed: one for getting the record, the other for validating
// what was got. The texts {} and null decode without error but leave the record empty, so they
// fail in validation. A row that leaves out terminal or with_pool gets false.
TEST_F(HostEnvironmentTest, CreateInstanceBootstrap) {
  const std::string g = "failed to get bootstrap params: ";
  const std::string v = "failed to validate execution environment: ";
  struct Case {
    std::optional<std::string> stdin_data;
    bool terminal;
    bool with_pool;
    std::string want;
    // Separates outcomes with the same message: empty input is found by reading once, while a
    // terminal is refused with no read, which would otherwise wait for someone to type.
    int reads;
  } cases[] = {
      {.stdin_data = R"({"name":"r1"})", .with_pool = true, .want = "ok", .reads = 1},
      {.stdin_data = "{}", .with_pool = true, .want = v + "missing bootstrap params", .reads = 1},
      {.stdin_data = "null", .with_pool = true, .want = v + "missing bootstrap params", .reads = 1},
      {.stdin_data = R"({"name":"r1"})", .want = v + "missing pool ID", .reads = 1},
      {.stdin_data = "",
       .with_pool = true,
       .want = g + "CreateInstance requires data passed into stdin",
       .reads = 1},
      {.stdin_data = R"({"name":"r1"})",
       .terminal = true,
       .with_pool = true,
       .want = g + "CreateInstance requires data passed into stdin",
       .reads = 0},
      {.stdin_data = std::nullopt,
       .with_pool = true,
       .want = g + "failed to copy bootstrap params",
       .reads = 1},
      {.stdin_data = R"({"name":"r1","labels":"x64"})",
       .with_pool = true,
       .want = g + "failed to decode instance params: json: cannot unmarshal string into field "
                   "labels of type array",
       .reads = 1},
      {.stdin_data = " ",
       .with_pool = true,
       .want = g + "failed to decode instance params: unexpected end of JSON input",
       .reads = 1},
  };
  for (const auto& c : cases) {
    FakeHost host{
        .env = Complete("CreateInstance"), .stdin_data = c.stdin_data, .terminal = c.terminal};
    // The record is good in this case, so the read succeeds and the missing pool ID is found
    // afterwards.
    if (!c.with_pool) host.env.erase("GARM_POOL_ID");
    auto env = ReadHostEnvironment(host.Input());
    EXPECT_EQ(Outcome(env), c.want) << c.stdin_data.value_or("<read fails>");
    EXPECT_EQ(host.stdin_reads, c.reads) << c.stdin_data.value_or("<read fails>");
  }
}

// The record's pool p2 differs from the environment's pool, so the check shows that neither
// replaces the other. The extra specs keep their inner blanks: they are held as the text received,
// not encoded again.
TEST_F(HostEnvironmentTest, CreateInstanceKeepsTheRecord) {
  FakeHost host{.env = Complete("CreateInstance"),
                .stdin_data = R"({"name":"r1","pool_id":"p2","extra_specs": { "x" : 1 }})"};
  auto env = ReadHostEnvironment(host.Input());
  ASSERT_OK(env);
  EXPECT_EQ(env->BootstrapParams.name, "r1");
  EXPECT_EQ(env->BootstrapParams.pool_id, "p2");
  EXPECT_EQ(env->BootstrapParams.extra_specs.text, R"({ "x" : 1 })");
}

// Just two causes are passed on to the host. The third row's descriptor error is dropped and
// leaves the bare message, as does the plain failed read in the bootstrap table.
TEST_F(HostEnvironmentTest, ACancelledOrOversizedReadSaysSo) {
  const std::string g = "failed to get bootstrap params: failed to copy bootstrap params";
  struct Case {
    base::Error err;
    std::string want;
  } cases[] = {
      {base::ErrContextCanceled(), g + ": context canceled"},
      {base::ErrInputTooLarge(),
       g + ": standard input holds more than 64 MiB, the most a bootstrap record may have"},
      {base::Error("read standard input: bad file descriptor"), g},
  };
  for (const auto& c : cases) {
    // The host's stdin_data keeps its default, which is never reached because the error is
    // returned first.
    FakeHost host{.env = Complete("CreateInstance"), .stdin_error = c.err};
    EXPECT_EQ(Outcome(ReadHostEnvironment(host.Input())), c.want);
  }
}

// The environment returned is dropped at once and the token is still masked, so the mask does not
// depend on its lifetime. Redact is given no host, so the token is known beyond this one; its odd
// spelling keeps it from matching other tests' texts.
TEST_F(HostEnvironmentTest, TheInstanceTokenIsMaskedFromThenOn) {
  FakeHost host{.env = Complete("CreateInstance"),
                .stdin_data = R"({"name":"r1","instance-token":"env-t0ken-1"})"};
  ASSERT_TRUE(ReadHostEnvironment(host.Input()).has_value());
  EXPECT_EQ(mask::Redact("token env-t0ken-1."), "token xxxxx.");
}

// A pipe whose writing end the test holds.
struct Pipe {
  // A negative number marks an end that is not open, which is also the state after a failed pipe
  // call.
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    // Harmless after an earlier CloseWrite, because that one set the number to -1.
    CloseWrite();
    if (read >= 0) ::close(read);
  }
  // Closing the only writing end is what gives the reader its end of input once the buffered bytes
  // are read.
  void CloseWrite() {
    if (write >= 0) ::close(write);
    // Keeps the destructor from closing the number again, when it might already belong to another
    // file.
    write = -1;
  }
  // Meant for a few bytes, which fit the pipe's buffer, so the write returns though nobody reads
  // yet.
  void Put(std::string_view text) {
    ASSERT_EQ(::write(write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

// The limit is inclusive: ten bytes under a limit of 10 are returned whole, and the eleventh makes
// the read fail.
TEST(ReadInput, ReadsToTheEndUpToTheLimit) {
  base::OperationContext ctx;
  {
    Pipe p;
    p.Put("0123456789");
    p.CloseWrite();
    auto got = ReadInput(p.read, ctx, 10);
    ASSERT_OK(got);
    EXPECT_EQ(*got, "0123456789");
  }
  {
    Pipe p;
    p.Put("0123456789x");
    auto got = ReadInput(p.read, ctx, 10);  // no end needed: one byte over is enough
    ASSERT_THAT(got, testing_support::ErrorIs(base::ErrInputTooLarge().Text()));
    // The text alone could come from another error, so the kind is checked as well.
    EXPECT_TRUE(base::Is(got.error(), base::ErrInputTooLarge()));
  }
}

// Neither pipe ever reaches its end or the limit of 10 here, so a read that ignored the context
// would hang the test.
TEST(ReadInput, CancellingEndsTheWait) {
  base::OperationContext before;
  before.Cancel();
  // Its writing end stays open and nothing is written, so there is neither data nor an end to
  // return on.
  Pipe idle;
  auto early = ReadInput(idle.read, before, 10);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(base::Is(early.error(), base::ErrContextCanceled()));

  // Cancelled while it waits on a pipe that stays open: once the first
  // bytes are taken in, it can only be waiting for more.
  base::OperationContext ctx;
  Pipe p;
  p.Put("{");
  std::thread canceller([&] {
    // Waits at most 4000 times 5 ms, about 20 seconds, for the byte to be taken. It then cancels
    // whatever it saw, so the reader is released in either case.
    for (int i = 0; i < 4000; ++i) {
      int unread = 0;
      if (::ioctl(p.read, FIONREAD, &unread) != 0 || unread == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ctx.Cancel();
  });
  auto got = ReadInput(p.read, ctx, 10);
  // Joined before the assertions, since a failed one returns at once and destroying a running
  // thread object ends the program.
  canceller.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(base::Is(got.error(), base::ErrContextCanceled()));
}

// The same host serves both reads, so its counters add up over them.
TEST_F(HostEnvironmentTest, BootstrapIsReadBeforeValidation) {
  // From a terminal without any other variable, the standard-input error wins.
  FakeHost host{.env = {{"GARM_COMMAND", "CreateInstance"}}, .terminal = true};
  EXPECT_EQ(Outcome(ReadHostEnvironment(host.Input())),
            "failed to get bootstrap params: CreateInstance requires data passed into stdin");
  // An unsupported version is reported before standard input is looked at.
  host.env["GARM_INTERFACE_VERSION"] = "v2";
  EXPECT_EQ(Outcome(ReadHostEnvironment(host.Input())), "unsupported interface version: v2");
  // Still the one check from the first read; the second stopped at the version.
  EXPECT_EQ(host.terminal_checks, 1);
}

}  // namespace
}  // namespace hostprotocol
