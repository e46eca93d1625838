// Runs the provider executable the way GARM does: an environment holding
// only the GARM_ variables (and what a test adds), a working directory of
// its own, standard input only for CreateInstance, no descriptor but the
// three channels, default signal handling, and the three channels read back.
#pragma once

#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace e2e {

using RunResult = testing_support::ChildResult;

// The child's settings (environment, channels, on_start, memory); argv is
// RunProvider's to fill in.
struct RunOptions : testing_support::ChildOptions {
  // Command-line arguments after the program's name (GARM passes none).
  std::vector<std::string> args;
  // Runs the provider chrooted into this directory, as the executable
  // /opt/garm/providers.d/garm-provider-tarnvelo that the test put there.
  std::string root;
};

// The executable under test: $GARM_PROVIDER_TEST_BINARY when set (the static
// release executable runs the same suite), else the one built beside the tests.
// $GARM_PROVIDER_TEST_EMULATOR, when set, is the path of the program that
// runs it (qemu-aarch64-static for the arm64 executable).
std::string ProviderBinary();

// Runs it to its end. Under the emulator or in a root its memory is not
// measured: the launcher would count the emulator or chroot, not the provider.
RunResult RunProvider(const RunOptions& options);

}  // namespace e2e
