// read(2) to the end, waiting in poll(2) beside an eventfd that a stop
// request writes to, so that cancelling ends the wait at once.
#include "base/read_all.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "base/os_error.h"

namespace base {
namespace {

// The room that an input without a size hint starts with, and grows by at
// least.
constexpr std::size_t kMinRoom = 64 * 1024;

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

struct Wake {
  int fd;
  void operator()() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
  }
};

}  // namespace

const Error& ErrInputTooLarge() {
  static const Error err("input larger than its limit");
  return err;
}

Result<std::string> ReadAll(int fd, const ReadOptions& options) {
  const OperationContext* ctx = options.ctx;
  int wake = -1;
  if (ctx != nullptr) {
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return Fail(Error("eventfd: " + ErrnoText(errno)));
  }
  Closer closer{wake};
  // Declared after closer, so it is gone before wake is closed.
  std::optional<std::stop_callback<Wake>> on_cancel;
  if (ctx != nullptr) on_cancel.emplace(ctx->Token(), Wake{wake});

  const std::size_t limit = options.limit;
  // Room for the size expected and one byte more, which tells the end.
  std::string text(options.size_hint > 0 ? std::min(options.size_hint, limit) + 1
                                         : std::min(limit + 1, kMinRoom),
                   '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (got > limit) return Fail(ErrInputTooLarge());
      text.resize(std::min(limit + 1, std::max(got * 2, kMinRoom)));
    }
    if (ctx != nullptr && ctx->Cancelled()) return Fail(ErrContextCanceled());
    pollfd fds[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                     {.fd = wake, .events = POLLIN, .revents = 0}};
    if (::poll(fds, ctx != nullptr ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return Fail(Error("poll: " + ErrnoText(errno)));
    }
    if (fds[1].revents != 0) return Fail(ErrContextCanceled());
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return Fail(PathError("read", options.name, errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace base
