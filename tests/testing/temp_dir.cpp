// mkdtemp for a unique directory, std::filesystem to remove it.
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace testing_support {

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) {
    path_ = std::move(pattern);
  } else {
    ADD_FAILURE() << "cannot make a temporary directory like " << pattern;
  }
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ScopedTempDir::Path(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string ScopedTempDir::WriteFile(std::string_view name, std::string_view text) const {
  std::string path = Path(name);
  testing_support::WriteFile(path, text);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  f.close();
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace testing_support
