// The process-wide logger: "YYYY/MM/DD HH:MM:SS message" in local time, a
// line break added only when the message lacks one, and every line after the
// first indented, so that no text can pass for an entry of its own. It writes
// to standard error until the entry hands it the log file. Each message
// passes through the mask the entry installs (the masking of the run's
// secrets). A failed write is said once on standard error and never changes
// the outcome of a command.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace base::log {

// Directs every later line to fd (not owned), the file at path (named when
// a write to it fails); -1 goes back to standard error.
void SetOutput(int fd, std::string_view path = {});

// Changes a line from byte from on (the message after its timestamp), as
// the masking of secrets does. The entry installs it before the first line,
// so that every line leaves masked; none is installed at first.
using Mask = void (*)(std::string& line, std::size_t from);
void SetMask(Mask mask);

void Print(std::string_view message);

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace base::log
