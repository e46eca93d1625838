// The release archive as an operator meets it: its README names only what
// the archive holds, and its Install passage, followed into a scratch root,
// gives files that a GARM user who is not root can use (and the root-owned
// log directory of old does not). Needs the archive that
// GARM_PROVIDER_TEST_ARCHIVE names, and root to run the provider as another
// user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// The uid and gid that stand for the README's `garm` user.
constexpr int kGarmID = 64123;

std::string Archive() {
  const char* archive = std::getenv("GARM_PROVIDER_TEST_ARCHIVE");
  return archive != nullptr ? archive : "";
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// GitHub's anchor of a heading: lower case, spaces to '-', punctuation gone.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The release archive unpacked into the test's directory.
class ArchiveTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    if (Archive().empty()) {
      GTEST_SKIP() << "installs the release archive that GARM_PROVIDER_TEST_ARCHIVE names "
                      "(./run test's static stage sets it after tools/release.sh)";
    }
    fs::create_directories(dir_ + "/unpack");
    auto unpacked = testing_support::RunChild(
        {.argv = {"/bin/tar", "-xzf", Archive(), "-C", dir_ + "/unpack"}});
    ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
    for (const auto& entry : fs::directory_iterator(dir_ + "/unpack")) stage_ = entry.path();
    ASSERT_FALSE(stage_.empty()) << "the archive holds no directory";
    readme_ = ReadFile(stage_ + "/README.md");
    ASSERT_FALSE(readme_.empty()) << "the archive holds no README.md";
  }

  std::string stage_;
  std::string readme_;
};

// The archive installed and run as a GARM user who is not root: becoming
// one needs root, and a way through the directories above the test's own.
class ArchiveInstall : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "runs the provider as another user: needs root";
    ASSERT_TRUE(fs::exists("/usr/bin/setpriv")) << "setpriv (util-linux) is missing";
    for (fs::path p = fs::path(dir_).parent_path(); p != p.root_path(); p = p.parent_path()) {
      if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
        GTEST_SKIP() << p << " is closed to other users; set TMPDIR to a directory that is not";
      }
    }
    fs::permissions(dir_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    StartEmulator();
  }

  // The Install passage's install commands, as the README writes them.
  std::vector<std::string> InstallCommands() const {
    std::vector<std::string> commands;
    std::size_t begin = readme_.find("### Install\n");
    if (begin == std::string::npos) return commands;
    std::size_t end = readme_.find("\n### ", begin + 1);
    std::istringstream passage(readme_.substr(begin, end - begin));
    for (std::string line; std::getline(passage, line);) {
      if (line.starts_with("    install ")) commands.push_back(line.substr(4));
    }
    return commands;
  }

  // Runs the commands from the unpacked directory, as root, with every
  // absolute path moved into the scratch root and the user garm as
  // kGarmID; then fills in the two sample files as an operator would,
  // keeping their owners and modes.
  void Install(const std::vector<std::string>& commands) {
    root_dir_ = dir_ + "/root";
    for (const auto& command : commands) {
      std::vector<std::string> argv = {"/usr/bin/env"};
      for (const auto& word : Words(command)) {
        if (word == "garm") {
          argv.push_back(std::to_string(kGarmID));
        } else {
          argv.push_back(word.starts_with("/") ? root_dir_ + word : word);
        }
      }
      auto ran = testing_support::RunChild({.argv = argv, .cwd = stage_});
      ASSERT_EQ(ran.exit_status, 0) << command << ": " << ran.err;
    }
    config_path_ = root_dir_ + "/etc/garm/tarnvelo/provider-config.toml";
    FillIn(config_path_, {{"\"/var/log/garm/", "\"" + root_dir_ + "/var/log/garm/"},
                          {"\"/etc/garm/tarnvelo/", "\"" + root_dir_ + "/etc/garm/tarnvelo/"},
                          {"\"https://console.tarnvelo.example\"", "\"" + emu_->url() + "\""}});
    FillIn(root_dir_ + "/etc/garm/tarnvelo/credentials.toml",
           {{"\"garm-ci\"", "\"garm\""}, {"\"change-me\"", std::string("\"") + kPassword + "\""}});
    log_path_ = root_dir_ + "/var/log/garm/tarnvelo.log";
  }

  void FillIn(const std::string& path, const std::map<std::string, std::string>& values) {
    std::string text = ReadFile(path);
    for (const auto& [sample, value] : values) {
      auto at = text.find(sample);
      ASSERT_NE(at, std::string::npos) << path << " has no " << sample;
      text.replace(at, sample.size(), value);
    }
    WriteFile(path, text);
  }

  // The installed executable run as the garm user, with GARM's variables
  // for a GARM run, or with arguments alone for check.
  RunResult RunAsGarm(const std::vector<std::string>& args, const std::string& command = "",
                      std::optional<std::string> stdin_text = std::nullopt,
                      const std::string& instance = "") {
    testing_support::ChildOptions options;
    options.argv = {"/usr/bin/setpriv",
                    "--reuid=" + std::to_string(kGarmID),
                    "--regid=" + std::to_string(kGarmID),
                    "--clear-groups",
                    "--",
                    root_dir_ + "/opt/garm/providers.d/garm-provider-tarnvelo"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    if (!command.empty()) {
      options.env = {{"GARM_COMMAND", command},
                     {"GARM_CONTROLLER_ID", kControllerID},
                     {"GARM_POOL_ID", kPoolID},
                     {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
      if (!instance.empty()) options.env["GARM_INSTANCE_ID"] = instance;
    }
    options.stdin_text = std::move(stdin_text);
    options.cwd = "/";
    return testing_support::RunChild(options);
  }

  RunResult Check() { return RunAsGarm({"check", config_path_}); }

  std::string root_dir_;
};

TEST_F(ArchiveTest, TheReadmeNamesOnlyWhatTheArchiveHolds) {
  EXPECT_THAT(ReadFile(stage_ + "/LICENSE"), HasSubstr("Apache License\n"));
  EXPECT_TRUE(fs::exists(stage_ + "/garm-provider-tarnvelo"));
  std::set<std::string> anchors;
  std::istringstream lines(readme_);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) anchors.insert(Anchor(line.substr(line.find(' ') + 1)));
    for (const char* source_only : {"./run", "tools/", "build/", "Developing", "emulator"}) {
      EXPECT_EQ(line.find(source_only), std::string::npos)
          << "the archive holds no " << source_only << ": " << line;
    }
  }
  const std::regex link(R"(\]\(([^)]+)\))");
  for (std::sregex_iterator it(readme_.begin(), readme_.end(), link), end; it != end; ++it) {
    std::string target = (*it)[1];
    if (target.starts_with("http://") || target.starts_with("https://")) continue;
    if (target.starts_with("#")) {
      EXPECT_TRUE(anchors.contains(target.substr(1))) << "no heading for " << target;
    } else {
      EXPECT_TRUE(fs::exists(stage_ + "/" + target)) << "the archive holds no " << target;
    }
  }
}

TEST_F(ArchiveInstall, TheReadmesOwnersAndModesServeAGarmUserWhoIsNotRoot) {
  ASSERT_FALSE(InstallCommands().empty()) << "the README's Install passage has no install command";
  Install(InstallCommands());

  auto version = RunAsGarm({"--version"});
  EXPECT_EQ(version.out, ProviderVersion() + "\n");
  auto check = Check();
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;

  auto created = RunAsGarm({}, "CreateInstance", BootstrapJSON("garm-Install1", kPoolID));
  ASSERT_EQ(created.exit_status, 0) << created.err;
  auto listed = RunAsGarm({}, "ListInstances");
  EXPECT_THAT(listed.out, HasSubstr(R"("name":"garm-install1")"));
  auto deleted = RunAsGarm({}, "DeleteInstance", std::nullopt, "garm-install1");
  EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
  EXPECT_THAT(InstanceNames(), IsEmpty());

  struct stat st {};
  ASSERT_EQ(::stat(log_path_.c_str(), &st), 0) << "no log at " << log_path_;
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kGarmID));
  EXPECT_THAT(ReadFile(log_path_), HasSubstr("Executing DeleteInstance garm-install1\n"));
}

// The old route, where each run fails as GARM's log showed it, and a
// credentials file left to root.
TEST_F(ArchiveInstall, FilesTheGarmUserCannotUseFailCheckAndEveryRun) {
  struct Case {
    std::string readme_line;  // an Install command, the one that changes
    std::string instead;
    int exit_status;
    std::string err;  // a GARM run's standard error, as a regular expression
  } cases[] = {
      {"install -d -m 0750 -o garm -g garm /var/log/garm", "install -d -m 0755 /var/log/garm", 2,
       "[0-9/]{10} [0-9:]{8} open .*/var/log/garm/tarnvelo.log: permission denied\n"},
      {"install -m 0600 -o garm -g garm examples/credentials.toml "
       "/etc/garm/tarnvelo/credentials.toml",
       "install -m 0600 examples/credentials.toml /etc/garm/tarnvelo/credentials.toml", 1,
       "Error creating provider: \"error loading config: error decoding creds: open "
       ".*/etc/garm/tarnvelo/credentials.toml: permission denied\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instead);
    fs::remove_all(dir_ + "/root");
    auto commands = InstallCommands();
    auto line = std::ranges::find(commands, c.readme_line);
    ASSERT_TRUE(line != commands.end()) << "the README's Install passage has no " << c.readme_line;
    *line = c.instead;
    Install(commands);
    auto run = RunAsGarm({}, "ListInstances");
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_THAT(run.err, MatchesRegex(c.err));
    EXPECT_EQ(run.out, "");
    auto check = Check();
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_THAT(check.out, HasSubstr("permission denied"));
  }
  EXPECT_THAT(NewRequests(), IsEmpty()) << "nothing reaches the platform";
}

}  // namespace
}  // namespace e2e
