// The environment of the runner container: the 14 variables through which
// the runner image learns its repository, registration and GARM endpoints.
#pragma once

#include <string_view>
#include <vector>

#include "hostprotocol/bootstrap.h"
#include "k8s/model.h"
#include "workload/scope.h"

namespace workload {

// The variables in their fixed order; only ServerURL of scope is read.
// runner_token is the RUNNER_TOKEN value (the credentials' runner_token).
std::vector<k8s::core::v1::EnvVar> GetRunnerEnvs(const GitHubScopeDetails& scope,
                                                 const hostprotocol::InstanceBootstrap& bootstrap,
                                                 std::string_view runner_token);

}  // namespace workload
