// What a check found: its steps in order, each ok or failed, with the facts
// it established. check.cpp fills it; format.cpp writes it as text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

// A count per name, in name order (App instance states).
using Counts = std::vector<std::pair<std::string, std::int64_t>>;

// One runner of a pool: its App instance's name and the platform's state of
// it ("" when the platform gives none).
struct Runner {
  std::string name;
  std::string state;
};
using Runners = std::vector<Runner>;

struct Fact {
  // Runners stand one to a line in the text report, after the other facts.
  using Value = std::variant<std::string, std::int64_t, bool, Counts, Runners>;
  std::string key;  // its JSON member name
  Value value;
  // Its words in the text report, "{}" standing for the value.
  std::string label = "{}";
  // The text report's words when the value alone would not read well;
  // empty when another fact's words already say it.
  std::optional<std::string> text = std::nullopt;
};

// A fact of a text or a number, with its words in the text report.
inline Fact TextFact(std::string key, std::string label, std::string value) {
  return Fact{.key = std::move(key), .value = std::move(value), .label = std::move(label)};
}
inline Fact NumberFact(std::string key, std::string label, std::int64_t value) {
  return Fact{.key = std::move(key), .value = value, .label = std::move(label)};
}

struct Step {
  std::string name;   // JSON: configuration, log_file, connection, login, app_instances
  std::string title;  // text report
  bool ok = false;
  std::vector<Fact> facts;
  // What the operator may want to change although nothing failed.
  std::vector<std::string> notes;
  // The failure, in the words a GARM run gives it.
  std::string reason;
  // What may mend the failure, when its kind says so.
  std::string hint;
};

// configuration, log file, connection, login, App instances.
inline constexpr int kStepCount = 5;

struct Report {
  std::string version;
  std::string config_file;
  // Up to and including the first failed one: the steps after it need it.
  std::vector<Step> steps;

  bool ok() const {
    if (steps.size() != kStepCount) return false;
    for (const auto& s : steps) {
      if (!s.ok) return false;
    }
    return true;
  }
};

}  // namespace cli
