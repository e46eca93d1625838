// The provider's command line (alone, under an emulator, or chrooted) on top
// of the shared child-process runner.
#include "garm_run.h"

#include <cstdlib>

#ifndef PROVIDER_BINARY
#error "PROVIDER_BINARY must name the built executable"
#endif

namespace e2e {
namespace {

// A variable that is set but empty counts as unset, so exporting an empty value still selects the
// fallback.
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::string ProviderBinary() { return EnvOr("GARM_PROVIDER_TEST_BINARY", PROVIDER_BINARY); }

RunResult RunProvider(const RunOptions& options) {
  // The assignment keeps only the ChildOptions part of options. args and root stay behind, so they
  // are worked into argv below.
  testing_support::ChildOptions child = options;
  const std::string emulator = EnvOr("GARM_PROVIDER_TEST_EMULATOR", "");
  // The emulator is considered first: with both an emulator and a root set, argv holds no chroot.
  if (!emulator.empty()) {
    child.argv = {emulator, ProviderBinary()};
  } else if (!options.root.empty()) {
    child.argv = {"/usr/sbin/chroot", options.root, "/opt/garm/providers.d/garm-provider-tarnvelo"};
  } else {
    child.argv = {ProviderBinary()};
  }
  if (!emulator.empty() || !options.root.empty()) {
    child.measure_memory = false;
    child.address_space_limit = 0;
  }
  // Added last, so the arguments follow the provider's path whichever launcher stands in front of
  // it.
  child.argv.insert(child.argv.end(), options.args.begin(), options.args.end());
  return testing_support::RunChild(child);
}

}  // namespace e2e
