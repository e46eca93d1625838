// O_NONBLOCK keeps the open from waiting on a named pipe; fstat on the
// opened descriptor then decides, so that no file swapped in between counts.
#include "base/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/os_error.h"

namespace base {
namespace {

// Whether a log may be of this kind: writes to it end, whoever reads it.
bool IsLogKind(mode_t mode) { return S_ISREG(mode) || S_ISCHR(mode); }

std::string_view KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "another kind of file";
}

Error Refused(std::string_view path, mode_t mode) {
  return Error("open " + std::string(path) + ": not a regular file but " +
               std::string(KindOf(mode)) +
               ", on which a run's log writes can block; give a regular file, or /dev/null "
               "to keep no log");
}

Error OpenFailed(std::string_view path, int errnum) {
  return Error::WithDetail(PathError("open", path, errnum).Text(),
                           std::make_shared<OpenErrno>(errnum));
}

}  // namespace

Result<int> OpenLogFile(const std::string& path, bool create) {
  // The C call would stop at a NUL and open another file than the one named.
  if (path.find('\0') != std::string::npos) return Fail(OpenFailed(path, EINVAL));
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    // A socket cannot be opened at all; its kind says more than "no such
    // device or address". The open has failed already, so this stat decides
    // nothing.
    struct stat st {};
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      return Fail(Refused(path, st.st_mode));
    }
    return Fail(OpenFailed(path, err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Fail(PathError("stat", path, err));
  }
  if (!IsLogKind(st.st_mode)) {
    ::close(fd);
    return Fail(Refused(path, st.st_mode));
  }
  // O_NONBLOCK was for the open alone: a terminal's writes wait as usual.
  if (int fl = ::fcntl(fd, F_GETFL); fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace base
