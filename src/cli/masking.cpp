// Masking a report's texts one by one with base's masking of the run's
// secrets.
#include "cli/masking.h"

#include <algorithm>
#include <string>
#include <variant>

#include "mask/registry.h"

namespace cli {
namespace {

// Sorts counts by name and adds up those of the same name.
void AddUpAlike(Counts& counts) {
  // Sorting brings equal names next to each other, so the single pass below can merge them in
  // place. The entries before kept are already merged: {a,1}, {b,3}, {a,2} sorts to a, a, b and
  // ends as {a,3}, {b,3} with kept at 2.
  std::ranges::sort(counts, {}, &Counts::value_type::first);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (kept > 0 && counts[kept - 1].first == counts[i].first) {
      counts[kept - 1].second += counts[i].second;
    } else {
      // Without the test an entry would be moved onto itself, which may leave its name in an
      // unspecified state.
      if (kept != i) counts[kept] = std::move(counts[i]);
      ++kept;
    }
  }
  counts.resize(kept);
}

void Mask(Fact::Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    mask::RedactInPlace(*text);
  } else if (auto* counts = std::get_if<Counts>(&value)) {
    bool changed = false;
    for (auto& [name, n] : *counts) {
      std::string before = name;
      mask::RedactInPlace(name);
      changed = changed || name != before;
    }
    // A masked name can sort elsewhere or equal another one, and Counts must stay in name order;
    // counts whose names did not change are left exactly as they were.
    if (changed) AddUpAlike(*counts);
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
