// Extra specs are decoded leniently: a pool's mistakes in them fall back to
// the defaults instead of failing the runner.
#include "workload/extra_specs.h"

namespace workload {

RunnerExtraSpecs DecodeRunnerExtraSpecs(std::string_view extra_specs) {
  RunnerExtraSpecs specs;
  if (extra_specs.empty()) return specs;
  // Decoding problems only leave members at their defaults.
  (void)json::Unmarshal(extra_specs, specs);
  return specs;
}

}  // namespace workload
