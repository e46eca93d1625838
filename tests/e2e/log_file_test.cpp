// The log file as GARM's runs and `check` meet it: a file on which a write
// could block is refused, /dev/null turns the log off, a relative path fails
// check alone, a line break never starts an entry of its own, and a rename
// between two runs (log rotation) loses no line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <regex>

#include "fixture.h"
#include "json/codec.h"
#include "recording_platform.h"
#include "testing/fifo_watchdog.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::ReadFile;
using testing_support::WriteFile;

// What these tests read of check's --json report.
struct LogStep {
  std::string name;
  bool ok = false;
  std::string reason;
  std::optional<bool> exists;
};
constexpr auto JsonFields(const LogStep*) {
  using json::Field;
  return std::tuple{Field("name", &LogStep::name), Field("ok", &LogStep::ok),
                    Field("reason", &LogStep::reason), Field("exists", &LogStep::exists)};
}
struct CheckDoc {
  bool ok = false;
  std::vector<LogStep> steps;
};
constexpr auto JsonFields(const CheckDoc*) {
  using json::Field;
  return std::tuple{Field("ok", &CheckDoc::ok), Field("steps", &CheckDoc::steps)};
}

const std::string kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
// What stands before a continuation line: the width of the stamp.
const std::string kIndent(20, ' ');

class LogFile : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }

  void SetLogFile(const std::string& path) {
    WriteConfig();
    std::string text = ReadFile(config_path_);
    text.replace(text.find(log_path_), log_path_.size(), path);
    WriteFile(config_path_, text);
  }

  // A GARM run that a watchdog ends (SIGKILL: a run stuck in a write takes
  // no other signal) should it wait on one of fifos.
  RunResult GuardedRun(const std::string& command, const std::vector<std::string>& fifos) {
    std::atomic<pid_t> child{0};
    on_start_ = [&child](pid_t pid) { child = pid; };
    testing_support::FifoWatchdog watchdog(fifos, std::chrono::seconds(60), [&child] {
      if (pid_t pid = child; pid > 0) ::kill(pid, SIGKILL);
    });
    auto res = Run(command);
    on_start_ = nullptr;
    EXPECT_FALSE(watchdog.Expired()) << "the run waited on the log";
    return res;
  }

  // check's log-file step (the second), from its --json report.
  LogStep CheckStep(int want_status) {
    RunOptions options;
    options.args = {"check", config_path_, "--json"};
    options.cwd = dir_;
    auto res = RunProvider(options);
    EXPECT_EQ(res.exit_status, want_status) << res.out << res.err;
    CheckDoc doc;
    EXPECT_TRUE(json::Unmarshal(res.out, doc).has_value()) << res.out;
    if (doc.steps.size() < 2) {
      ADD_FAILURE() << res.out;
      return {};
    }
    EXPECT_EQ(doc.steps[1].name, "log_file");
    return doc.steps[1];
  }
};

// A unix socket bound at path, closed again when the test ends; the file
// stays.
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
    EXPECT_EQ(::listen(fd_, 1), 0);
  }
  ~BoundSocket() { ::close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

 private:
  int fd_;
};

// A named pipe took every line into a pipe that nobody read, until a run
// that logged more than the pipe holds waited in write for ever, deaf to
// SIGTERM. Such a log is one that cannot be opened: exit status 2, nothing
// run, and check's second step fails with the same words.
TEST_F(LogFile, ALogOnWhichAWriteCanBlockIsRefusedByRunsAndByCheck) {
  const std::string fifo = dir_ + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Short: a unix socket's path has a bound of 108 bytes.
  testing_support::ScopedTempDir socket_dir{"s"};
  const std::string socket = socket_dir.path() + "/s.log";
  BoundSocket bound(socket);
  struct Case {
    std::string path, kind;
  } cases[] = {{fifo, "a named pipe"}, {socket, "a socket"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SetLogFile(c.path);
    const std::string reason = "open " + c.path + ": not a regular file but " + c.kind +
                               ", on which a run's log writes can block; give a regular file, "
                               "or /dev/null to keep no log";
    NewRequests();
    auto res = GuardedRun("ListInstances", {fifo});
    EXPECT_EQ(res.exit_status, 2);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(std::regex_search(res.err, std::regex("^" + kStamp))) << res.err;
    EXPECT_EQ(res.err.substr(std::min<std::size_t>(res.err.size(), 20)), reason + "\n");
    EXPECT_THAT(NewRequests(), IsEmpty());

    auto step = CheckStep(1);
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.reason, reason);
  }
}

// /dev/null is how an operator turns the log off: a character device, taken
// as a regular file is.
TEST_F(LogFile, DevNullTurnsTheLogOff) {
  SetLogFile("/dev/null");
  ASSERT_EQ(Create("garm-runner1").exit_status, 0);
  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 0);
  EXPECT_THAT(res.out, HasSubstr("garm-runner1"));
  EXPECT_EQ(res.err, "");
  auto step = CheckStep(0);
  EXPECT_TRUE(step.ok) << step.reason;
  EXPECT_EQ(step.exists, true);
}

// GARM runs the provider in GARM's own working directory: check, run where
// the operator stands, fails a relative log_file and says what to write;
// a GARM run still takes it from its working directory, as ever.
TEST_F(LogFile, ARelativeLogFileFailsCheckButNotARun) {
  SetLogFile("logs/provider.log");
  std::filesystem::create_directory(dir_ + "/logs");
  auto step = CheckStep(1);
  EXPECT_FALSE(step.ok);
  EXPECT_EQ(step.reason,
            "log_file logs/provider.log is relative: a GARM run opens it from GARM's own working "
            "directory, not from yours, so its log would be written elsewhere; give an absolute "
            "path, such as /var/log/garm/provider.log");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/logs/provider.log"));

  auto res = Run("ListInstances");
  EXPECT_EQ(res.exit_status, 0) << res.err;
  EXPECT_THAT(ReadFile(dir_ + "/logs/provider.log"), HasSubstr("Executing ListInstances"));
}

// The lines of a log file: each is an entry's first line (a stamp) or one
// of its continuations (the indent); nothing else.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
    auto end = log.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the log does not end with a line break";
      break;
    }
    lines.push_back(log.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A pool ID or a platform's error text with a line break and a dated line
// in it: in the log, what follows each break is a continuation of its
// entry, never an entry of its own. Standard error keeps the text as it is.
TEST_F(LogFile, ALineBreakInAnEntryNeverStartsAnotherEntry) {
  const std::string forged = "2027/01/05 06:00:00 Executing DeleteInstance garm-forged";
  // The error text holds the platform's messages as JSON, which escapes
  // every break but NEL.
  const std::string message = "quota exceeded\u0085" + forged;
  auto result = json::Marshal(message);
  ASSERT_TRUE(result.has_value());
  auto minimal = MinimalPlatform();
  http::testing::TestServer platform([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/api/v1/auth/ctrl/CreateAppInst") return minimal(req, res);
    res.set_content(R"({"result":{"message":)" + *result + R"(,"code":400}})", "application/json");
  });
  WriteConfig(platform.URL());
  auto created = Create("garm-runner1");
  EXPECT_EQ(created.exit_status, 1);
  // Standard error as the run gives it.
  EXPECT_THAT(created.err, HasSubstr(message));
  // Each break that a viewer or a reader of lines may take for one.
  std::string pool = kPoolID;
  for (const char* brk : {"\n", "\r\n", "\r", "\v", "\f", "\u2028", "\u2029"}) {
    pool += brk + forged;
  }
  EXPECT_EQ(Run("ListInstances", {{"GARM_POOL_ID", pool}}).exit_status, 0);

  const std::string log = ReadFile(log_path_);
  std::vector<std::string> entries;
  int continued_forgeries = 0;
  for (const auto& line : Lines(log)) {
    if (line.starts_with(kIndent)) {
      if (line.substr(kIndent.size()).starts_with(forged)) ++continued_forgeries;
      continue;
    }
    ASSERT_TRUE(std::regex_search(line, std::regex("^" + kStamp))) << line;
    entries.push_back(line.substr(kIndent.size()));
  }
  // One in the failure's entry, seven in the pool ID's.
  EXPECT_EQ(continued_forgeries, 8) << log;
  ASSERT_GE(entries.size(), 3u) << log;
  EXPECT_THAT(entries[entries.size() - 2], testing::StartsWith("failed to run command: "));
  EXPECT_EQ(entries.back(), "Executing ListInstances for PoolID " + std::string(kPoolID));
  EXPECT_THAT(log, Not(HasSubstr("\r")));
}

// logrotate without copytruncate renames the log; each run opens the
// configured path anew (O_APPEND | O_CREAT), so the next run creates it
// again with mode 0644 and the renamed file keeps the earlier lines whole.
TEST_F(LogFile, ARenameBetweenTwoRunsLosesNoLine) {
  ASSERT_EQ(Create("garm-runner1").exit_status, 0);
  const std::string first = ReadFile(log_path_);
  ASSERT_THAT(first, HasSubstr("Executing CreateInstance"));
  const std::string rotated = log_path_ + ".1";
  std::filesystem::rename(log_path_, rotated);

  const mode_t umask = ::umask(0);  // the mode is the run's own, not the umask's
  auto listed = Run("ListInstances");
  ::umask(umask);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(ReadFile(rotated), first);
  const std::string second = ReadFile(log_path_);
  EXPECT_TRUE(std::regex_match(
      second, std::regex(kStamp + "Executing ListInstances for PoolID " + kPoolID + "\n")))
      << second;
  struct stat st {};
  ASSERT_EQ(::stat(log_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace e2e
