// Masking a report's texts one by one with base's masking of the run's
// secrets.
#include "cli/masking.h"

#include <map>
#include <variant>

#include "mask/registry.h"

namespace cli {
namespace {

void Mask(Fact::Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    mask::RedactInPlace(*text);
  } else if (auto* counts = std::get_if<Counts>(&value)) {
    std::map<std::string, std::int64_t> masked;
    for (auto& [name, n] : *counts) masked[mask::Redact(name)] += n;
    counts->assign(masked.begin(), masked.end());
  } else if (auto* runners = std::get_if<Runners>(&value)) {
    for (Runner& runner : *runners) {
      mask::RedactInPlace(runner.name);
      mask::RedactInPlace(runner.state);
    }
  }
}

}  // namespace

void MaskSecrets(Report& report) {
  mask::RedactInPlace(report.config_file);
  for (Step& step : report.steps) {
    for (Fact& fact : step.facts) {
      Mask(fact.value);
      mask::RedactInPlace(fact.label);
      if (fact.text) mask::RedactInPlace(*fact.text);
    }
    for (std::string& note : step.notes) mask::RedactInPlace(note);
    mask::RedactInPlace(step.reason);
    mask::RedactInPlace(step.hint);
  }
}

}  // namespace cli
