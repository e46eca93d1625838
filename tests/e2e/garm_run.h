// Runs the provider executable the way GARM does: an environment holding
// only the GARM_ variables (and what a test adds), a working directory of
// its own, standard input only for CreateInstance, no descriptor but the
// three channels, default signal handling, and the three channels read back.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exit_status = -1;  // -1 when the process was killed by a signal
  std::string out;
  std::string err;
  // The provider's peak resident set size in KiB, when measured.
  long max_rss_kib = 0;
};

struct RunOptions {
  std::map<std::string, std::string> env;
  // Command-line arguments after the program's name (GARM passes none);
  // the memory launcher does not hand them on.
  std::vector<std::string> args;
  // Standard input; nullopt leaves it at /dev/null.
  std::optional<std::string> stdin_text;
  // Standard input opened from this file instead (a FIFO, a device).
  std::string stdin_path;
  // Standard output opened for writing at this file instead of the pipe
  // (RunResult::out stays empty), or left closed.
  std::string stdout_path;
  bool close_stdout = false;
  std::string cwd;
  // Called with the child's pid once it runs, for tests that signal it.
  std::function<void(pid_t)> on_start;
  // Runs the provider under a small launcher that measures its peak memory
  // (on_start then sees the launcher's pid).
  bool measure_memory = false;
  // When not 0, the provider's address space in bytes (RLIMIT_AS), set by
  // the launcher above, so that its allocations fail past it.
  std::size_t address_space_limit = 0;
  // Runs the provider chrooted into this directory, as the executable
  // /opt/garm/providers.d/garm-provider-tarnvelo that the test put there.
  std::string root;
};

// The executable under test: $GARM_PROVIDER_TEST_BINARY when set (the static
// release executable runs the same suite), else the one built beside the tests.
// $GARM_PROVIDER_TEST_EMULATOR, when set, is the path of the program that
// runs it (qemu-aarch64-static for the arm64 executable).
std::string ProviderBinary();

RunResult RunProvider(const RunOptions& options);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace e2e
