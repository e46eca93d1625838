// A directory of a test's own under the system's temporary directory,
// removed with everything in it when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

class ScopedTempDir {
 public:
  // Makes a fresh directory named after prefix; a failure to make it fails
  // the current test, and path() is then empty.
  explicit ScopedTempDir(std::string_view prefix = "garm-test");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of name inside the directory.
  std::string Path(std::string_view name) const;
  // Writes text to the file name inside the directory, replacing what it
  // held; its path. A failed write fails the current test.
  std::string WriteFile(std::string_view name, std::string_view text) const;

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes text to the file at path, replacing what it held. A failed write
// fails the current test.
void WriteFile(const std::string& path, std::string_view text);

}  // namespace testing_support
