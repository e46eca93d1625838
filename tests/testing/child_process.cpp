// posix_spawn with an explicit environment and signal state, pipes for the
// channels that are read back, and the peak-memory launcher when asked.
#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "testing/temp_dir.h"

#ifndef PEAK_MEMORY_BINARY
#error "PEAK_MEMORY_BINARY must name the built launcher"
#endif

namespace testing_support {
namespace {

// Appends everything read from fd until end of file, which a pipe reports only once all its write
// ends are closed; the caller must therefore close its own copy first. An interrupted read is
// retried, and another error ends the loop with what was collected so far.
void DrainInto(int fd, std::string& out) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Writes text to fd and closes it. A child that exits without reading all
// of its input must not end the test with SIGPIPE: the signal is blocked in
// this thread and taken back after the failed write.
void FeedAndClose(int fd, std::string_view text) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  while (!text.empty()) {
    // A pipe may accept only part of the text: if 65536 of 100000 bytes go through, the remaining
    // 34464 are offered on the next turn.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero timeout makes this a poll: it takes a pending SIGPIPE, or returns at once when the
      // write failed for another reason.
      timespec none{};
      sigtimedwait(&pipe_only, nullptr, &none);
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// The child's signal state: nothing blocked, the stop signals and SIGPIPE
// at their defaults, whatever the test process did with them.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
    // Blocked and ignored signals survive exec, so the mask and the defaults both have to be set.
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Without these flags posix_spawn disregards the mask and the default set stored above.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Owns a list of descriptor operations that the child carries out in the order they were added,
// before the program starts.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// "NAME=value" strings and the pointers that posix_spawn takes.
class Environment {
 public:
  Environment(const std::map<std::string, std::string>& env, bool inherit) {
    std::map<std::string, std::string> all;
    if (inherit) {
      for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        // Entries without '=' are dropped, and emplace keeps the first of duplicate names.
        if (eq != std::string_view::npos) all.emplace(entry.substr(0, eq), entry.substr(eq + 1));
      }
    }
    // Assignment, unlike emplace, lets the caller's values replace inherited ones.
    for (const auto& [name, value] : env) all[name] = value;
    for (const auto& [name, value] : all) strings_.push_back(name + "=" + value);
    // Pointers are taken only after strings_ is complete, since growing the vector could move the
    // strings and leave earlier pointers dangling.
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The result points into args, which must outlive it and stay unchanged. The closing null marks
// the end for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The exit status, 128 + the signal's number when a signal ended it, or -1.
int WaitForExit(pid_t pid, bool* signaled = nullptr) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Lets a caller tell a child killed by signal 9 from one that exited with status 137, since both
  // return 137.
  if (signaled != nullptr) *signaled = WIFSIGNALED(status);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A file for the launcher's report, made before the run.
std::string NewReportFile() {
  // mkstemp fills in the X's within this string, so path holds the real name afterwards. The
  // caller removes the file.
  std::string path = (std::string(P_tmpdir) + "/garm-test-peak-XXXXXX");
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  ::close(fd);
  return path;
}

}  // namespace

ChildResult RunChild(const ChildOptions& options) {
  ChildResult result;
  if (options.argv.empty()) {
    result.err = "nothing to run";
    return result;
  }
  std::vector<std::string> args = options.argv;
  std::string report;
  // A limit alone also goes through the launcher. It is put in front of the command: {"/bin/x",
  // "a"} without a limit becomes launcher, report, "0", "/bin/x", "a".
  if (options.measure_memory || options.address_space_limit > 0) {
    report = NewReportFile();
    if (report.empty()) {
      result.err = std::string("cannot make the memory report file: ") + std::strerror(errno);
      return result;
    }
    args.insert(args.begin(),
                {PEAK_MEMORY_BINARY, report, std::to_string(options.address_space_limit)});
  }

  // The -1 marks ends that were never opened, so the cleanup after a partial failure closes only
  // real descriptors.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children the process may start; the copies dup2
  // makes at 0, 1 and 2 do not inherit the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (!report.empty()) ::unlink(report.c_str());
    return result;
  }
  // Order matters in this list: the pipe ends are duplicated onto 0 to 2 before everything from 3
  // up is closed, which includes the originals.
  FileActions actions;
  // A path takes precedence over text. With neither, /dev/null gives the child an immediate end of
  // input.
  if (!options.stdin_path.empty()) {
    posix_spawn_file_actions_addopen(actions.get(), 0, options.stdin_path.c_str(), O_RDONLY, 0);
  } else if (options.stdin_text) {
    posix_spawn_file_actions_adddup2(actions.get(), in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.close_stdout) {
    posix_spawn_file_actions_addclose(actions.get(), 1);
  } else if (!options.stdout_path.empty()) {
    // Opened without O_CREAT, so the file must already exist.
    posix_spawn_file_actions_addopen(actions.get(), 1, options.stdout_path.c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(actions.get(), out[1], 1);
  }
  // Duplicates the pipe end itself, not descriptor 1, so stderr can still be captured as out when
  // stdout is closed or sent to a file.
  posix_spawn_file_actions_adddup2(actions.get(), options.stderr_to_stdout ? out[1] : err[1], 2);
  // The change of directory follows the opens, so relative stdin and stdout paths are resolved
  // against the test's own directory.
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd.c_str());
  }
  // Whatever else the test process holds stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attr;
  Environment env(options.env, options.inherit_environment);
  std::vector<char*> argv = Pointers(args);

  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not search PATH. The child's pipe ends
  // are closed right afterwards even on success; a copy kept here would stop the readers from ever
  // seeing end of file.
  int rc = posix_spawn(&pid, argv[0], actions.get(), attr.get(), argv.data(), env.get());
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    if (!report.empty()) ::unlink(report.c_str());
    result.err = "cannot start " + args.front() + ": " + std::strerror(rc);
    return result;
  }
  if (options.on_start) options.on_start(pid);
  // Input, stdout and stderr are served at the same time, because a child blocked on one full pipe
  // would otherwise stall the others. A separate writer thread also confines the SIGPIPE mask to
  // itself. With no input text it only closes the pipe.
  std::thread writer([&] {
    FeedAndClose(in[1], options.stdin_text ? std::string_view(*options.stdin_text) : "");
  });
  std::thread err_reader([&] { DrainInto(err[0], result.err); });
  DrainInto(out[0], result.out);
  // Both threads must finish before result.err is used and the descriptors are closed.
  err_reader.join();
  writer.join();
  ::close(out[0]);
  ::close(err[0]);
  bool signaled = false;
  // Waiting comes after draining: a child stuck on a full pipe would never exit.
  int code = WaitForExit(pid, &signaled);
  // A child ended by SIGKILL yields code 137 but is reported as -1, so it cannot pass for an
  // ordinary exit.
  result.exit_status = signaled ? -1 : code;
  if (!report.empty()) {
    std::string peak = ReadFile(report);
    result.max_rss_kib = peak.empty() ? 0 : std::stol(peak);
    ::unlink(report.c_str());
  }
  return result;
}

// Starts a child that keeps running, with only its stdout piped back. Its stderr and environment
// are the test's own, and its input is empty.
base::Result<RunningChild> RunningChild::Start(const std::vector<std::string>& argv_strings) {
  if (argv_strings.empty()) return base::Fail("nothing to run");
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return base::Fail(std::string("pipe: ") + std::strerror(errno));
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out[1], STDOUT_FILENO);
  SpawnAttributes attr;
  std::vector<std::string> args = argv_strings;
  std::vector<char*> argv = Pointers(args);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return base::Fail("cannot start " + args.front() + ": " + std::strerror(rc));
  }
  // The new object takes over both the process and the read end, so neither is closed or reaped
  // here.
  return RunningChild(pid, out[0]);
}

// Leaves -1 in the source, so its destructor neither signals the child nor closes the descriptor.
RunningChild::RunningChild(RunningChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdout_fd_(std::exchange(other.stdout_fd_, -1)) {}

RunningChild& RunningChild::operator=(RunningChild&& other) noexcept {
  if (this != &other) {
    // The child already held is ended and reaped before its pid is overwritten; afterwards nothing
    // could wait for it.
    Stop(SIGTERM);
    CloseStdout();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
  }
  return *this;
}

RunningChild::~RunningChild() {
  Stop(SIGTERM);
  CloseStdout();
}

void RunningChild::CloseStdout() {
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdout_fd_ = -1;
}

// Signals the child and waits without a time limit until it exits. A child ended by SIGTERM gives
// 143, one that handles the signal gives its own status, and a call with no child gives -1.
int RunningChild::Stop(int sig) {
  if (pid_ < 0) return -1;
  ::kill(pid_, sig);
  int code = WaitForExit(pid_);
  // Once reaped, the number may be given to another process, so it must not be signalled again.
  pid_ = -1;
  return code;
}

}  // namespace testing_support
