// The runner's pod and the Deployment manifest that carries it to the
// platform inside the App record.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "hostprotocol/bootstrap.h"
#include "workload/scope.h"

namespace workload {

// The Deployment named app_name around the runner pod, as compact JSON.
// runner_token is the RUNNER_TOKEN that the default pod's runner receives.
base::Result<std::string> GetDeploymentManifest(std::string_view app_name,
                                                const GitHubScopeDetails& scope,
                                                const hostprotocol::InstanceBootstrap& bootstrap,
                                                std::string_view runner_token);

}  // namespace workload
