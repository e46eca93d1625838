// The log file's open: the kinds of file a log may be, judged on the
// opened descriptor, and the errno that check reads from a failed open.
#include "base/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace base {
namespace {

using ::testing::HasSubstr;
using testing_support::ErrorIs;

// The first block device under /dev that opens, if any: a test machine
// may have none.
std::optional<std::string> OpenableBlockDevice() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    if (!entry.is_block_file(ec)) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    return entry.path().string();
  }
  return std::nullopt;
}

TEST(OpenLogFile, TakesRegularFilesAndCharacterDevicesOnly) {
  testing_support::ScopedTempDir dir("log-file");
  const std::string file = dir.path() + "/a.log";
  const std::string fifo = dir.path() + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& path : {file, std::string("/dev/null")}) {
    auto fd = OpenLogFile(path, /*create=*/true);
    ASSERT_OK(fd);
    // Writes wait as on any file: O_NONBLOCK was for the open alone.
    EXPECT_EQ(::fcntl(*fd, F_GETFL) & O_NONBLOCK, 0) << path;
    ::close(*fd);
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  struct Refused {
    std::string path, words;
  };
  std::vector<Refused> refused = {{fifo, "not a regular file but a named pipe"},
                                  {dir.path(), "is a directory"}};
  if (auto block = OpenableBlockDevice()) refused.push_back({*block, "but a block device"});
  for (const auto& r : refused) {
    EXPECT_THAT(OpenLogFile(r.path, /*create=*/true), ErrorIs(HasSubstr("open " + r.path + ": ")))
        << r.path;
    EXPECT_THAT(OpenLogFile(r.path, /*create=*/true), ErrorIs(HasSubstr(r.words))) << r.path;
  }
}

// check asks without creating: a missing file fails with its errno, which
// check reads to judge whether a run could create it.
TEST(OpenLogFile, AMissingFileIsCreatedOnlyWhenAsked) {
  testing_support::ScopedTempDir dir("log-file");
  const std::string file = dir.path() + "/new.log";
  auto missing = OpenLogFile(file, /*create=*/false);
  ASSERT_FALSE(missing.has_value());
  const auto* err = As<OpenErrno>(missing.error());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->errnum, ENOENT);
  EXPECT_EQ(missing.error().Text(), "open " + file + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace base
