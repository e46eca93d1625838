// Masking a report's texts one by one with base's masking of the run's
// secrets.
#include "cli/masking.h"

#include <map>
#include <variant>

#include "base/redact.h"

namespace cli {
namespace {

void Mask(Fact::Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    base::RedactInPlace(*text);
  } else if (auto* counts = std::get_if<Counts>(&value)) {
    std::map<std::string, std::int64_t> masked;
    for (auto& [name, n] : *counts) masked[base::Redact(name)] += n;
    counts->assign(masked.begin(), masked.end());
  } else if (auto* runners = std::get_if<Runners>(&value)) {
    for (Runner& runner : *runners) {
      base::RedactInPlace(runner.name);
      base::RedactInPlace(runner.state);
    }
  }
}

}  // namespace

void MaskSecrets(Report& report) {
  base::RedactInPlace(report.config_file);
  for (Step& step : report.steps) {
    for (Fact& fact : step.facts) {
      Mask(fact.value);
      base::RedactInPlace(fact.label);
      if (fact.text) base::RedactInPlace(*fact.text);
    }
    for (std::string& note : step.notes) base::RedactInPlace(note);
    base::RedactInPlace(step.reason);
    base::RedactInPlace(step.hint);
  }
}

}  // namespace cli
