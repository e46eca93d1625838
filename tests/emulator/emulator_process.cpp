// posix_spawn with standard output on a pipe; the first line is the URL.
#include "emulator/emulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace emulator {
namespace {

constexpr int kStartLimitMs = 30000;

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitCode(status);
}

base::Error SystemError(const char* what, int err) {
  return base::Error(std::string(what) + ": " + std::strerror(err));
}

// Reads up to the first line break; the text before it.
base::Result<std::string> ReadFirstLine(int fd) {
  std::string line;
  for (;;) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    int ready = poll(&p, 1, kStartLimitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return base::Fail(SystemError("poll", errno));
    if (ready == 0) return base::Fail("tarnvelo-emulator printed no URL within 30 seconds");
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(SystemError("read", errno));
    if (n == 0) return base::Fail("tarnvelo-emulator ended before printing its URL");
    line.append(buf, static_cast<std::size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
}

}  // namespace

const char* EmulatorProcess::BinaryPath() { return TARNVELO_EMULATOR_PATH; }

base::Result<EmulatorProcess> EmulatorProcess::Start(const std::vector<std::string>& flags) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return base::Fail(SystemError("pipe", errno));

  std::vector<std::string> args{BinaryPath()};
  args.insert(args.end(), flags.begin(), flags.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The child starts with the stop signals unblocked and at their default,
  // whatever the test process did with them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    return base::Fail(SystemError("cannot start tarnvelo-emulator", err));
  }

  auto line = ReadFirstLine(out[0]);
  // Nothing else is read from its standard output; it writes nothing more.
  close(out[0]);
  if (!line) {
    kill(pid, SIGTERM);
    int code = WaitFor(pid);
    return base::Fail(base::Wrap("exit status " + std::to_string(code), line.error()));
  }
  return EmulatorProcess(pid, std::move(*line));
}

EmulatorProcess::EmulatorProcess(EmulatorProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), url_(std::move(other.url_)) {}

EmulatorProcess& EmulatorProcess::operator=(EmulatorProcess&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = std::exchange(other.pid_, -1);
    url_ = std::move(other.url_);
  }
  return *this;
}

EmulatorProcess::~EmulatorProcess() { Stop(); }

int EmulatorProcess::Stop(int sig) {
  if (pid_ < 0) return -1;
  kill(pid_, sig);
  int code = WaitFor(pid_);
  pid_ = -1;
  return code;
}

}  // namespace emulator
