// Runs the built tarnvelo-emulator for a test: starts it with the given
// flags, reads the base URL that it prints, and stops it by its pid.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/error.h"

namespace emulator {

class EmulatorProcess {
 public:
  // Starts the emulator with these flags (none: HTTP on 127.0.0.1, a free
  // port) and waits for its first output line, the base URL. Fails when it
  // exits first or prints nothing for 30 seconds.
  static base::Result<EmulatorProcess> Start(const std::vector<std::string>& flags = {});
  // The binary that Start runs.
  static const char* BinaryPath();

  EmulatorProcess(EmulatorProcess&& other) noexcept;
  EmulatorProcess& operator=(EmulatorProcess&& other) noexcept;
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;
  // Stops it if it still runs.
  ~EmulatorProcess();

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  const std::string& url() const { return url_; }
  pid_t pid() const { return pid_; }

  // Sends the signal and waits for the exit. The exit status, 128 + the
  // signal number when a signal ended it, or -1 when already stopped.
  int Stop(int sig = SIGTERM);

 private:
  EmulatorProcess(pid_t pid, std::string url) : pid_(pid), url_(std::move(url)) {}
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace emulator
