// The logger's one piece of state is the descriptor it writes to.
#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <ctime>

#include "base/write_all.h"

namespace base::log {
namespace {

std::atomic<int> g_fd{STDERR_FILENO};
std::atomic<Mask> g_mask{nullptr};

// "YYYY/MM/DD HH:MM:SS message", with a line break unless it has one, and
// the message masked.
std::string FormatLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line += message;
  if (Mask mask = g_mask.load()) mask(line, n);
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

}  // namespace

void SetOutput(int fd) { g_fd.store(fd < 0 ? STDERR_FILENO : fd); }

void SetMask(Mask mask) { g_mask.store(mask); }

void Print(std::string_view message) {
  // One write per line keeps lines whole in a file opened for appending.
  WriteAll(g_fd.load(), FormatLine(message));
}

}  // namespace base::log
