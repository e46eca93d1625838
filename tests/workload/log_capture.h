// Points the process-wide logger at a temporary file for one test and reads
// back what was logged.
#pragma once

#include <cstdio>
#include <string>

#include "base/log.h"

namespace workload {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { base::log::SetOutput(fileno(file_)); }
  ~LogCapture() {
    base::log::SetOutput(-1);
    std::fclose(file_);
  }
  std::string Text() const {
    std::string out;
    std::rewind(file_);
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, file_)) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace workload
