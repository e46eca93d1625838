// The runner pod: the default pair of runner and rootless BuildKit sidecar,
// or the pool's own pod from its extra specs.
#pragma once

#include <string_view>

#include "hostprotocol/bootstrap.h"
#include "k8s/model.h"
#include "workload/scope.h"

namespace workload {

inline constexpr std::string_view kBuildkitImage = "moby/buildkit:v0.25.1-rootless";

k8s::core::v1::PodSpec GetPodSpec(const GitHubScopeDetails& scope,
                                  const hostprotocol::InstanceBootstrap& bootstrap,
                                  std::string_view runner_token);

}  // namespace workload
