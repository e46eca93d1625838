// The process-wide logger: "YYYY/MM/DD HH:MM:SS message" in local time, a
// line break added only when the message lacks one, and every line after the
// first indented, so that no text can pass for an entry of its own. It writes
// to standard error until the entry hands it the log file. The run's secrets
// are masked (base/redact.h). A failed write is said once on standard error
// and never changes the outcome of a command.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace base::log {

// Directs every later line to fd (not owned), the file at path (named when
// a write to it fails); -1 goes back to standard error.
void SetOutput(int fd, std::string_view path = {});

void Print(std::string_view message);

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Print(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace base::log
