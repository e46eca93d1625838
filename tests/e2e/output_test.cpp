// Output that cannot be written is a failed run: with standard output on a
// full device or closed, a command that has output exits 1 and says why,
// and nothing of it lands in another file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class Output : public ProviderTest {
 protected:
  RunResult RunWithStdout(const std::string& command, const std::string& where,
                          std::map<std::string, std::string> env = {},
                          std::optional<std::string> stdin_text = std::nullopt) {
    RunOptions options;
    options.env = {{"GARM_COMMAND", command},
                   {"GARM_CONTROLLER_ID", kControllerID},
                   {"GARM_POOL_ID", kPoolID},
                   {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
    options.env.merge(env);
    options.stdin_text = std::move(stdin_text);
    options.cwd = dir_;
    if (where == "closed") {
      options.close_stdout = true;
    } else {
      options.stdout_path = where;
    }
    return RunProvider(options);
  }
};

TEST_F(Output, AnOutputThatCannotBeWrittenFailsTheRun) {
  StartEmulator();
  struct Case {
    std::string where, reason;
  } cases[] = {
      {"/dev/full", "no space left on device"},
      {"closed", "bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto version = RunWithStdout("GetVersion", c.where);
    EXPECT_EQ(version.exit_status, 1);
    EXPECT_EQ(version.err, "failed to write output: write /dev/stdout: " + c.reason + "\n");
    EXPECT_THAT(ReadFile(log_path_), EndsWith(" " + version.err));

    std::string name = "garm-out-" + std::to_string(c.reason.size());
    auto created = RunWithStdout("CreateInstance", c.where, {}, BootstrapJSON(name, kPoolID));
    EXPECT_EQ(created.exit_status, 1);
    EXPECT_EQ(created.err, "failed to write output: write /dev/stdout: " + c.reason + "\n");

    // The instance list is written piece by piece, the record as one text.
    for (const char* command : {"ListInstances", "GetInstance"}) {
      SCOPED_TRACE(command);
      auto listed = RunWithStdout(command, c.where, {{"GARM_INSTANCE_ID", name}});
      EXPECT_EQ(listed.exit_status, 1);
      EXPECT_EQ(listed.err, "failed to write output: write /dev/stdout: " + c.reason + "\n");
    }

    // A command without output has nothing to lose.
    auto deleted = RunWithStdout("DeleteInstance", c.where, {{"GARM_INSTANCE_ID", name}});
    EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
    EXPECT_EQ(deleted.err, "");
  }
  // With standard output closed, the log file must not have taken its place.
  std::string log = ReadFile(log_path_);
  EXPECT_THAT(log, HasSubstr("Executing CreateInstance"));
  EXPECT_THAT(log, Not(HasSubstr(ProviderVersion())));
  EXPECT_THAT(log, Not(HasSubstr("\"provider_id\"")));
}

// The operator's commands fail the same way, in the same words: a check
// whose report is lost has not told anyone that it passed.
TEST_F(Output, AnOperatorsOutputThatCannotBeWrittenFailsTheCommand) {
  StartEmulator();
  struct Case {
    std::string where, reason;
  } cases[] = {
      {"/dev/full", "no space left on device"},
      {"closed", "bad file descriptor"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"--version"}, {"--help"}, {"check", config_path_}, {"check", config_path_, "--json"}};
  for (const auto& c : cases) {
    for (const auto& args : commands) {
      SCOPED_TRACE(c.where + " " + args.front() + (args.size() > 2 ? " --json" : ""));
      RunOptions options;
      options.args = args;
      options.cwd = dir_;
      if (c.where == "closed") {
        options.close_stdout = true;
      } else {
        options.stdout_path = c.where;
      }
      auto res = RunProvider(options);
      EXPECT_EQ(res.exit_status, 1);
      EXPECT_EQ(res.err, "failed to write output: write /dev/stdout: " + c.reason + "\n");
    }
  }
}

}  // namespace
}  // namespace e2e
