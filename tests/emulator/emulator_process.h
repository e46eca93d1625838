// Runs the built tarnvelo-emulator for a test: starts it with the given
// flags, reads the base URL that it prints, and stops it by its pid.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "testing/child_process.h"

namespace emulator {

class EmulatorProcess {
 public:
  // Starts the emulator with these flags (none: HTTP on 127.0.0.1, a free
  // port) and waits for its first output line, the base URL. Fails when it
  // exits first or prints nothing for 30 seconds.
  static base::Result<EmulatorProcess> Start(const std::vector<std::string>& flags = {});
  // The binary that Start runs.
  static const char* BinaryPath();

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  const std::string& url() const { return url_; }
  pid_t pid() const { return child_.pid(); }

  // Sends the signal and waits for the exit. The exit status, 128 + the
  // signal number when a signal ended it, or -1 when already stopped. The
  // emulator is stopped with SIGTERM when the object goes.
  int Stop(int sig = SIGTERM) { return child_.Stop(sig); }

 private:
  EmulatorProcess(testing_support::RunningChild child, std::string url)
      : child_(std::move(child)), url_(std::move(url)) {}
  testing_support::RunningChild child_;
  std::string url_;
};

}  // namespace emulator
