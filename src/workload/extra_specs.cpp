// Extra specs are decoded leniently: a pool's mistakes in them fall back to
// the defaults instead of failing the runner.
#include "workload/extra_specs.h"

namespace workload {

RunnerExtraSpecs DecodeRunnerExtraSpecs(std::string_view extraSpecs) {
  RunnerExtraSpecs specs;
  if (extraSpecs.empty()) return specs;
  // Decoding problems only leave members at their defaults.
  (void)base::json::Unmarshal(extraSpecs, specs);
  return specs;
}

}  // namespace workload
