// Runs a program as a test's child: an environment of the test's choosing,
// standard input from text or a file, the output channels read back, the
// exit status and, on request, the peak memory; or leaves a server running.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace testing_support {

struct ChildOptions {
  // The program's path, then its arguments.
  std::vector<std::string> argv;
  // The child's whole environment; with inherit_environment, what it sets
  // on top of this process's.
  std::map<std::string, std::string> env;
  bool inherit_environment = false;
  // The working directory; empty keeps this process's.
  std::string cwd;
  // Standard input: this text through a pipe; else the file stdin_path
  // (a FIFO, a device); else /dev/null.
  std::optional<std::string> stdin_text;
  std::string stdin_path;
  // Standard output: read into ChildResult::out; or opened for writing at
  // stdout_path (out stays empty); or left closed.
  std::string stdout_path;
  bool close_stdout = false;
  // Standard error joins standard output instead of ChildResult::err.
  bool stderr_to_stdout = false;
  // Called with the child's pid once it runs, for tests that signal it or
  // look into it.
  std::function<void(pid_t)> on_start;
  // Runs the program under a small launcher that measures its peak memory
  // (on_start then sees the launcher's pid).
  bool measure_memory = false;
  // When not 0, the program's address space in bytes (RLIMIT_AS), set by
  // the launcher above, so that its allocations fail past it.
  std::size_t address_space_limit = 0;
};

struct ChildResult {
  int exit_status = -1;  // -1 when a signal ended the child
  std::string out;
  std::string err;
  // The program's peak resident set size in KiB, when measured.
  long max_rss_kib = 0;
};

// Runs the child to its end. The child starts with no descriptor but the
// three channels, SIGPIPE, SIGINT and SIGTERM at their defaults and no
// signal blocked. A child that cannot start gives exit_status -1 and says
// why in err.
ChildResult RunChild(const ChildOptions& options);

// A child left running, such as a server, stopped by its pid when the
// object goes.
class RunningChild {
 public:
  // Starts argv with this process's environment, standard input at
  // /dev/null, standard error shared, and standard output on a pipe that
  // stdout_fd() reads.
  static base::Result<RunningChild> Start(const std::vector<std::string>& argv);

  RunningChild(RunningChild&& other) noexcept;
  RunningChild& operator=(RunningChild&& other) noexcept;
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild();

  pid_t pid() const { return pid_; }
  // The read end of the child's standard output; -1 once closed.
  int stdout_fd() const { return stdout_fd_; }
  void CloseStdout();

  // Sends sig and waits for the exit: the exit status, 128 + the signal's
  // number when a signal ended it, or -1 when it was already stopped.
  int Stop(int sig);

 private:
  RunningChild(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
};

}  // namespace testing_support
