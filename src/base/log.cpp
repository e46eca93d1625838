// The logger's one piece of state is the descriptor it writes to.
#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace base::log {
namespace {

std::atomic<int> g_fd{STDERR_FILENO};

}  // namespace

void SetOutput(int fd) { g_fd.store(fd < 0 ? STDERR_FILENO : fd); }

std::string FormatLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

void Print(std::string_view message) {
  std::string line = FormatLine(message);
  int fd = g_fd.load();
  // One write per line keeps lines whole in a file opened for appending.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace base::log
