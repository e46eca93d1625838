// What GARM hands the provider for one run, once read and checked, and the
// dispatch of its command to the provider's operations.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "hostprotocol/bootstrap.h"
#include "hostprotocol/command_output.h"
#include "hostprotocol/instance_provider.h"

namespace hostprotocol {

struct HostEnvironment {
  std::string InterfaceVersion;       // GARM_INTERFACE_VERSION, "" counts as v0.1.0
  std::string Command;                // GARM_COMMAND
  std::string ControllerID;           // GARM_CONTROLLER_ID
  std::string PoolID;                 // GARM_POOL_ID
  std::string ProviderConfigFile;     // GARM_PROVIDER_CONFIG_FILE
  std::string InstanceID;             // GARM_INSTANCE_ID
  std::string PoolExtraSpecs;         // GARM_POOL_EXTRASPECS, read under v0.1.1 only
  InstanceBootstrap BootstrapParams;  // filled for CreateInstance only

  // Runs the command on provider and gives its output.
  base::Result<CommandOutput> DispatchCommand(const base::OperationContext& ctx,
                                              InstanceProvider& provider) const;
};

}  // namespace hostprotocol
