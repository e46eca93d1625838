// check's log-file step: the run's open (base/log_file.h) without O_CREAT,
// and for a file not there yet, whether that open with O_CREAT would succeed.
#include "cli/log_file_step.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/log_file.h"
#include "base/os_error.h"

namespace cli {
namespace {

// A GARM run takes a relative log_file from GARM's working directory,
// which is rarely the one check runs in: its log would land elsewhere.
std::string RelativeReason(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return "log_file " + path +
         " is relative: a GARM run opens it from GARM's own working directory, not from "
         "yours, so its log would be written elsewhere; give an absolute path, such as "
         "/var/log/garm/" +
         (name.empty() ? std::string("tarnvelo.log") : name);
}

// The file that open(path, O_CREAT) makes when path is not there: a
// dangling symbolic link's final target, relative targets taken from the
// link's own directory as the kernel takes them.
std::filesystem::path CreatedFile(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  // The kernel's bound on the links of one lookup; past it the open that
  // came first has failed with ELOOP already.
  for (int followed = 0; followed < 40; ++followed) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) break;
    auto target = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at;
}

// Why open(path, O_CREAT) would fail for a file that is not there yet,
// asked without creating it: the directory of the file it would make must
// exist and be writable.
int CreateError(const std::filesystem::path& file) {
  // A link to "dir/" asks for a directory, which O_CREAT never makes.
  if (file.filename().empty()) return EISDIR;
  std::string dir = file.parent_path().string();
  if (dir.empty()) dir = ".";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

}  // namespace

// Opens the log file as a GARM run does, but without creating it: a file
// made here and removed again could take lines that a GARM run appended
// meanwhile.
Step LogFile(const std::string& path) {
  Step s{.name = "log_file", .title = "log file"};
  s.facts.push_back(TextFact("log_file", "{}", path));
  if (!path.empty() && path.front() != '/') {
    s.reason = RelativeReason(path);
    return s;
  }
  auto opened = base::OpenLogFile(path, /*create=*/false);
  if (opened) ::close(*opened);
  const auto* failed = opened ? nullptr : base::As<base::OpenErrno>(opened.error());
  std::filesystem::path created = path;
  if (failed != nullptr && failed->errnum == ENOENT) {
    created = CreatedFile(path);
    if (int err = CreateError(created); err != 0) {
      // In the words of the GARM run's open, which names the path it was given.
      s.reason = base::PathError("open", path, err).Text();
      return s;
    }
  } else if (!opened) {
    s.reason = opened.error().Text();
    return s;
  }
  const bool exists = opened.has_value();
  s.facts.push_back(
      Fact{.key = "exists",
           .value = exists,
           .text = exists ? "exists, can be appended to" : "not there yet, a GARM run creates it"});
  if (created != path) s.facts.push_back(TextFact("link_target", "link to {}", created.string()));
  s.ok = true;
  return s;
}

}  // namespace cli
