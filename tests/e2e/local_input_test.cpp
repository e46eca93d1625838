// What the provider reads from its own machine is bounded: configuration and
// credentials files must be small regular files (links to them included),
// standard input holds at most 64 MiB, and a signal ends the wait for it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class LocalInput : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    WriteConfig("http://127.0.0.1:1");  // nothing here reaches a platform
  }

  RunOptions Options(const std::string& command) {
    RunOptions options;
    options.env = {{"GARM_COMMAND", command},
                   {"GARM_CONTROLLER_ID", kControllerID},
                   {"GARM_POOL_ID", kPoolID},
                   {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
    options.cwd = dir_;
    return options;
  }

  // The configuration as WriteConfig wrote it, naming another credentials file.
  void UseCredentialsFile(const std::string& path) {
    std::string text = ReadFile(config_path_);
    std::string old = dir_ + "/creds.toml";
    text.replace(text.find(old), old.size(), path);
    WriteFile(config_path_, text);
  }
};

// Valid TOML of exactly size bytes: the text, then a comment that fills up.
std::string PaddedTo(const std::string& toml, std::size_t size) {
  std::string text = toml + "#";
  text.append(size - text.size() - 1, 'p');
  return text + "\n";
}

TEST_F(LocalInput, ConfigurationFilesMustBeSmallRegularFiles) {
  std::string fifo = dir_ + "/fifo.toml", folder = dir_ + "/folder.toml";
  std::string big = dir_ + "/big.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::string good = ReadFile(config_path_);
  WriteFile(big, PaddedTo(good, (1 << 20) + 1));
  const std::string config =
      "Error creating provider: \"error loading config: error decoding config: ";
  const std::string creds =
      "Error creating provider: \"error loading config: error decoding creds: ";
  struct Case {
    std::string config_file, credentials_file, err;
  } cases[] = {
      {.config_file = fifo,
       .err = config + "read " + fifo + ": not a regular file but a named pipe\""},
      {.config_file = folder, .err = config + "read " + folder + ": is a directory\""},
      {.config_file = "/dev/zero",
       .err = config + "read /dev/zero: not a regular file but a character device\""},
      {.config_file = "/dev/urandom",
       .err = config + "read /dev/urandom: not a regular file but a character device\""},
      {.config_file = big, .err = config + "read " + big + ": file is larger than 1 MiB\""},
      {.config_file = "",
       .credentials_file = fifo,
       .err = creds + "read " + fifo + ": not a regular file but a named pipe\""},
      {.config_file = "",
       .credentials_file = "/dev/zero",
       .err = creds + "read /dev/zero: not a regular file but a character device\""},
      {.config_file = "",
       .credentials_file = big,
       .err = creds + "read " + big + ": file is larger than 1 MiB\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config_file + c.credentials_file);
    WriteFile(config_path_, good);
    if (!c.credentials_file.empty()) UseCredentialsFile(c.credentials_file);
    auto res =
        Run("GetVersion",
            c.config_file.empty()
                ? std::map<std::string, std::string>{}
                : std::map<std::string, std::string>{{"GARM_PROVIDER_CONFIG_FILE", c.config_file}});
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(log_path_));
}

TEST_F(LocalInput, FilesOfOneMiBAndLinksToThemAreRead) {
  // Secrets mounted by Kubernetes: a link to a link to the file.
  std::string creds = ReadFile(dir_ + "/creds.toml");
  std::filesystem::create_directory(dir_ + "/..data");
  WriteFile(dir_ + "/..data/creds.toml", PaddedTo(creds, 1 << 20));
  std::filesystem::create_symlink("..data/creds.toml", dir_ + "/creds-link.toml");
  std::filesystem::create_symlink("creds-link.toml", dir_ + "/creds-link2.toml");
  UseCredentialsFile(dir_ + "/creds-link2.toml");
  std::string config = PaddedTo(ReadFile(config_path_), 1 << 20);
  WriteFile(dir_ + "/real.toml", config);
  std::filesystem::create_symlink("real.toml", dir_ + "/link.toml");
  auto res = Run("GetVersion", {{"GARM_PROVIDER_CONFIG_FILE", dir_ + "/link.toml"}});
  EXPECT_EQ(res.exit_status, 0) << res.err;
  EXPECT_EQ(res.out, ProviderVersion());
}

TEST_F(LocalInput, StandardInputOverSixtyFourMiBEndsTheRun) {
  auto options = Options("CreateInstance");
  options.stdin_path = "/dev/zero";
  auto res = RunProvider(options);
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_EQ(
      res.err,
      "Error getting environment: \"failed to get bootstrap params: failed to copy bootstrap "
      "params: standard input holds more than 64 MiB, the most a bootstrap record may have\"");
  EXPECT_EQ(res.out, "");
}

// The bound is 64 MiB exactly: a record that fills it is read whole and
// makes its runner, one byte more is refused unread.
TEST_F(LocalInput, ABootstrapRecordOfSixtyFourMiBIsReadAndOneByteMoreIsNot) {
  StartEmulator();
  WriteConfig();
  std::string record = BootstrapJSON("garm-big", kPoolID);
  constexpr std::size_t kBound = std::size_t{64} << 20;
  record.append(kBound - record.size(), ' ');
  const std::string path = dir_ + "/bootstrap.json";
  auto options = Options("CreateInstance");
  options.stdin_path = path;

  WriteFile(path, record);
  auto full = RunProvider(options);
  EXPECT_EQ(full.exit_status, 0) << full.err;
  EXPECT_THAT(full.out, HasSubstr(R"({"provider_id":"garm-0a1b2c3d-garm-big",)"));
  EXPECT_THAT(InstanceNames(), ElementsAre("garm-0a1b2c3d-garm-big"));

  WriteFile(path, record + " ");
  auto over = RunProvider(options);
  EXPECT_EQ(over.exit_status, 1);
  EXPECT_EQ(
      over.err,
      "Error getting environment: \"failed to get bootstrap params: failed to copy bootstrap "
      "params: standard input holds more than 64 MiB, the most a bootstrap record may have\"");
  EXPECT_EQ(over.out, "");
}

// Bounded wait until the provider has taken in everything written to fd.
bool WaitUntilDrained(int fd) {
  for (int i = 0; i < 4000; ++i) {
    int unread = 0;
    if (::ioctl(fd, FIONREAD, &unread) != 0) return false;
    if (unread == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(LocalInput, ASignalEndsTheWaitForStandardInput) {
  // Standard input is a pipe that stays open and never ends: this test
  // holds its writing end.
  std::string fifo = dir_ + "/stdin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The start of a record: once it is read, the provider waits for more
    // with its signal handling in place.
    ASSERT_EQ(::write(held, "{\"name\":", 8), 8);
    auto options = Options("CreateInstance");
    options.stdin_path = fifo;
    std::thread signaller;
    bool drained = false;
    options.on_start = [&](pid_t pid) {
      signaller = std::thread([&, pid] {
        drained = WaitUntilDrained(held);
        ::kill(pid, sig);
      });
    };
    auto res = RunProvider(options);
    signaller.join();
    ::close(held);
    EXPECT_TRUE(drained);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.err,
              "Error getting environment: \"failed to get bootstrap params: failed to copy "
              "bootstrap params: context canceled\"");
    EXPECT_EQ(res.out, "");
  }
}

}  // namespace
}  // namespace e2e
