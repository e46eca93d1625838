// The runner's pod and the Deployment manifest that carries it to the
// platform inside the App record.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "hostprotocol/bootstrap.h"
#include "workload/scope.h"

namespace workload {

// The Deployment named appName around the runner pod, as compact JSON.
// runnerToken is the RUNNER_TOKEN that the default pod's runner receives.
base::Result<std::string> GetDeploymentManifest(std::string_view appName,
                                                const GitHubScopeDetails& scope,
                                                const hostprotocol::InstanceBootstrap& bootstrap,
                                                std::string_view runnerToken);

}  // namespace workload
