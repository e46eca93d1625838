// The emulator as a running child; the first line of its output is the URL.
#include "emulator/emulator_process.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace emulator {
namespace {

constexpr int kStartLimitMs = 30000;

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
  std::vector<std::string> argv{BinaryPath()};
  argv.insert(argv.end(), flags.begin(), flags.end());
  auto child = testing_support::RunningChild::Start(argv);
  if (!child) return base::Fail(child.error());

  auto line = ReadFirstLine(child->stdout_fd());
  // Nothing else is read from its standard output; it writes nothing more.
  child->CloseStdout();
  if (!line) {
    int code = child->Stop(SIGTERM);
    return base::Fail(base::Wrap("exit status " + std::to_string(code), line.error()));
  }
  return EmulatorProcess(std::move(*child), std::move(*line));
}

}  // namespace emulator
