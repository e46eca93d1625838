// The pool's extra specs as the runner workload reads them: three switches
// for the runner's environment and an optional pod of the pool's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/codec.h"
#include "k8s/model.h"

namespace workload {

struct RunnerExtraSpecs {
  std::string RunnerWorkDir;
  std::optional<bool> DisableRunnerUpdate;  // absent (or null) is not false
  std::optional<bool> RunnerEphemeral;
  std::optional<k8s::core::v1::PodSpec> PodSpec;
};

constexpr auto JsonFields(const RunnerExtraSpecs*) {
  using json::Field;
  return std::tuple{Field("runner_workdir", &RunnerExtraSpecs::RunnerWorkDir),
                    Field("disable_runner_update", &RunnerExtraSpecs::DisableRunnerUpdate),
                    Field("runner_ephemeral", &RunnerExtraSpecs::RunnerEphemeral),
                    Field("pod_spec", &RunnerExtraSpecs::PodSpec)};
}

// Never fails: text that is not JSON, or not an object, gives the defaults;
// a member of the wrong type stays at its default while the rest is taken.
RunnerExtraSpecs DecodeRunnerExtraSpecs(std::string_view extra_specs);

}  // namespace workload
