// Points the process-wide logger at a temporary file for one scope and reads
// back what was logged.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/log.h"

namespace testing_support {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
      ADD_FAILURE() << "cannot make a temporary file for the log";
      return;
    }
    base::log::SetOutput(fileno(file_));
  }
  ~LogCapture() {
    base::log::SetOutput(-1);
    if (file_ != nullptr) std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged since the capture began.
  std::string Text() const {
    std::string out;
    if (file_ == nullptr) return out;
    std::rewind(file_);
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, file_)) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace testing_support
