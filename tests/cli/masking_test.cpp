// A report's texts masked one by one: counts whose names mask to the same
// text are added up under it.
#include "cli/masking.h"

#include <gtest/gtest.h>

#include "mask/registry.h"

namespace cli {
namespace {

TEST(MaskSecrets, CountsWhoseNamesMaskAlikeAreAddedUp) {
  mask::RegisterSecret("s3cr3t-alpha-token");
  mask::RegisterSecret("s3cr3t-omega-token");
  Report report;
  report.steps.push_back(Step{.name = "app_instances",
                              .facts = {Fact{.key = "pool_states",
                                             .value = Counts{{"Failed s3cr3t-alpha-token", 2},
                                                             {"Failed s3cr3t-omega-token", 3},
                                                             {"Ready", 4}}}}});
  MaskSecrets(report);
  const auto& counts = std::get<Counts>(report.steps[0].facts[0].value);
  EXPECT_EQ(counts, (Counts{{"Failed xxxxx", 5}, {"Ready", 4}}));
}

}  // namespace
}  // namespace cli
