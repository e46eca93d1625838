// write(2) in a loop.
#include "base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace base {

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // No progress on a non-empty write: report it rather than spin.
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace base
