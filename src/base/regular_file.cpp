// O_NONBLOCK keeps the open of a named pipe from waiting for a writer; fstat
// then judges what was opened before a byte is read.
#include "base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/os_error.h"
#include "base/read_all.h"

namespace base {
namespace {

// What a path that is not a regular file names instead.
std::string_view FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "another kind of file";
}

Error TooLarge(std::string_view path, std::size_t limit) {
  std::string size = limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                            : std::to_string(limit) + " bytes";
  return Error("read " + std::string(path) + ": file is larger than " + size);
}

}  // namespace

Status CheckRegularFile(std::string_view path, const struct stat& st, std::size_t limit) {
  // In the words of a failed read, as for any other file that cannot be read.
  if (S_ISDIR(st.st_mode)) return Fail(PathError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return Fail(Error("read " + std::string(path) + ": not a regular file but " +
                      std::string(FileKind(st.st_mode))));
  }
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return Fail(TooLarge(path, limit));
  return {};
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  // The C call would stop at a NUL and open another file than the one named.
  if (path.find('\0') != std::string::npos) return Fail(PathError("open", path, EINVAL));
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(PathError("open", path, errno));
  auto fail = [&](Error err) {
    ::close(fd);
    return Fail(std::move(err));
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(PathError("stat", path, errno));
  if (auto fit = CheckRegularFile(path, st, limit); !fit) return fail(fit.error());
  // A file that grows after fstat is still read only to one byte past the
  // limit.
  auto text = ReadAll(
      fd, {.name = path, .limit = limit, .size_hint = static_cast<std::size_t>(st.st_size)});
  ::close(fd);
  if (!text && Is(text.error(), ErrInputTooLarge())) return Fail(TooLarge(path, limit));
  return text;
}

}  // namespace base
