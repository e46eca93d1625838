// The logger's state: the descriptor it writes to, the path of that file,
// and whether a failed write to it has been said.
#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>

#include "base/os_error.h"
#include "base/write_all.h"

namespace base::log {
namespace {

std::atomic<int> g_fd{STDERR_FILENO};
std::atomic<Mask> g_mask{nullptr};
// Set with g_fd, before the lines that may fail; one thread logs.
std::string& OutputPath() {
  static std::string path;
  return path;
}
std::atomic<bool> g_write_failure_said{false};

// Under the message, past the "YYYY/MM/DD HH:MM:SS " of its first line.
constexpr std::string_view kContinuation = "\n                    ";

// The length of the line break at text[i], 0 when none starts there: LF,
// CR, CR LF, VT, FF and, in UTF-8, NEL, LINE SEPARATOR and PARAGRAPH
// SEPARATOR, every character that a viewer or a log reader may take for the
// end of a line.
std::size_t BreakAt(std::string_view text, std::size_t i) {
  switch (text[i]) {
    case '\r':
      return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    case '\n':
    case '\v':
    case '\f':
      return 1;
    default:
      break;
  }
  std::string_view rest = text.substr(i);
  if (rest.starts_with("\u0085")) return 2;
  if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
  return 0;
}

// The entry with every line break inside it written as a line break and
// the indent of a continuation: a platform's text or an ID with a break
// and a dated line in it stays inside its own entry. The final break, the
// one FormatLine ensures, ends the entry.
std::string Continued(std::string_view line) {
  std::string_view body = line;
  if (body.ends_with('\n')) body.remove_suffix(1);
  if (body.ends_with('\r')) body.remove_suffix(1);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < body.size();) {
    if (std::size_t n = BreakAt(body, i); n != 0) {
      out += kContinuation;
      i += n;
    } else {
      out += body[i++];
    }
  }
  out += '\n';
  return out;
}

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

void SetOutput(int fd, std::string_view path) {
  OutputPath() = path;
  g_write_failure_said.store(false);
  g_fd.store(fd < 0 ? STDERR_FILENO : fd);
}

void SetMask(Mask mask) { g_mask.store(mask); }

void Print(std::string_view message) {
  const int fd = g_fd.load();
  // One write per entry keeps entries whole in a file opened for appending.
  const int err = WriteAll(fd, Continued(FormatLine(message)));
  if (err == 0 || fd == STDERR_FILENO || g_write_failure_said.exchange(true)) return;
  // Once: a full disk would otherwise say it for every line.
  const std::string& path = OutputPath();
  WriteAll(STDERR_FILENO,
           Continued(FormatLine("failed to write log file: " +
                                PathError("write", path.empty() ? "log" : path, err).Text() +
                                "; this run's later log lines may be lost as well")));
}

}  // namespace base::log
