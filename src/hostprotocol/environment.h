// Reading what GARM hands the provider for one run: the GARM_ variables and
// the bootstrap record on standard input, checked for the command.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "hostprotocol/host_environment.h"

namespace hostprotocol {

// The process's side of the host, so that reading the environment can be
// exercised without the real environment or standard input.
struct HostInput {
  // The variable's value, "" when unset.
  std::function<std::string(const char* name)> Getenv;
  // Standard input to its end.
  std::function<base::Result<std::string>()> ReadStdin;
  // Whether standard input is an interactive terminal.
  std::function<bool()> StdinIsTerminal;
};

// The most that standard input may hold: a bootstrap record carries a pod
// spec, which stays well below this.
inline constexpr std::size_t kMaxBootstrapSize = std::size_t{64} << 20;

// Reads fd to its end, at most limit bytes (base::ErrInputTooLarge past
// that).
// Cancelling ctx ends the wait for input with ErrContextCanceled.
base::Result<std::string> ReadInput(int fd, const base::OperationContext& ctx, std::size_t limit);

// Reads and validates the environment of this process. Standard input is
// looked at only for CreateInstance, and its read ends when ctx is cancelled.
base::Result<HostEnvironment> ReadHostEnvironment(const base::OperationContext& ctx);
base::Result<HostEnvironment> ReadHostEnvironment(const HostInput& input);

}  // namespace hostprotocol
