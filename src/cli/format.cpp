// Writing a Report: aligned columns for the terminal, base's JSON writer for
// scripts. Every step's facts appear in both, under their words or keys.
#include "cli/format.h"

#include <algorithm>
#include <ranges>
#include <string_view>

#include "base/quote.h"
#include "json/writer.h"

namespace cli {
namespace {

// Renders a finished Report in two independent forms. FormatText gives each step a line with its
// facts wrapped beside it, then its runners, notes, reason and hint; FormatJSON writes the same
// facts as members of the step's object. The text form escapes facts, notes, reasons and hints
// before laying them out, while the JSON form hands the raw values to the writer. A new kind of
// Fact::Value needs a case in both ValueText and WriteValue.
constexpr std::size_t kWidth = 100;
constexpr std::string_view kOk = "ok", kFailed = "failed";

// Joins several lambdas into one callable for std::visit. The using line puts their call operators
// into one overload set; without it a call would be ambiguous between the bases. An exact match
// beats a conversion, so an integer does not land in the bool case.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// C++20 deduces this itself; clang 16, which ./run lint reads the code with,
// does not deduce aggregates yet.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string ValueText(const Fact::Value& value) {
  return std::visit(Overloaded{
                        [](const std::string& s) { return s.empty() ? std::string("\"\"") : s; },
                        [](std::int64_t n) { return std::to_string(n); },
                        [](bool b) { return std::string(b ? "yes" : "no"); },
                        [](const Counts& counts) {
                          if (counts.empty()) return std::string("none");
                          std::string out;
                          for (const auto& [name, n] : counts) {
                            if (!out.empty()) out += ", ";
                            out += name + " " + std::to_string(n);
                          }
                          return out;
                        },
                        // Written on lines of their own (RunnerLines).
                        [](const Runners&) { return std::string(); },
                    },
                    value);
}

// The platform's texts (states, names, error answers) reach a terminal
// here: nothing in them may move the cursor or start a line.
std::string FactText(const Fact& fact) {
  // A fixed text replaces label and value altogether. Otherwise the first {} of the label takes
  // the value, so "region {}" with EU gives "region EU". Escaping comes last and so covers label
  // and value alike.
  if (fact.text) return base::EscapeUnprintable(*fact.text);
  std::string out = fact.label;
  auto at = out.find("{}");
  std::string value = ValueText(fact.value);
  if (at == std::string::npos) return base::EscapeUnprintable(out + " " + value);
  return base::EscapeUnprintable(out.replace(at, 2, value));
}

// "runner NAME  STATE", one line each, the states in one column.
std::string RunnerLines(const Runners& runners, std::size_t indent) {
  // Two passes, because the column's width is known only once every name has been escaped. Names
  // of 5 and 8 bytes are followed by 5 and 2 spaces; name_width is the largest size, so the
  // unsigned subtraction below cannot wrap.
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t name_width = 0;
  for (const auto& r : runners) {
    rows.emplace_back(base::EscapeUnprintable(r.name),
                      r.state.empty() ? "(no state)" : base::EscapeUnprintable(r.state));
    name_width = std::max(name_width, rows.back().first.size());
  }
  std::string out;
  for (const auto& [name, state] : rows) {
    out += std::string(indent, ' ') + "runner " + name;
    out.append(name_width + 2 - name.size(), ' ');
    out += state + "\n";
  }
  return out;
}

// Appends the texts joined by ", " (by " " without commas), starting a new
// line indented to indent where the next text would pass kWidth.
void AppendWrapped(std::string& out, const std::vector<std::string>& texts, std::size_t indent,
                   bool commas = true) {
  // The last line of out must already be indent bytes long, since only what is added here is
  // counted.
  std::size_t column = indent;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    std::string piece = t + (commas && i + 1 < texts.size() ? "," : "");
    if (i > 0) {
      // The 1 is the joining space, and the comma belongs to the piece. At column 95 a piece of 4
      // bytes ends at 100 and stays; one of 5 starts a new line. A piece wider than the line is
      // not split.
      if (column + 1 + piece.size() > kWidth) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
      } else {
        out += ' ';
        ++column;
      }
    }
    out += piece;
    column += piece.size();
  }
}

void WriteValue(json::Writer& w, const Fact::Value& value) {
  std::visit(Overloaded{
                 [&](const std::string& s) { w.String(s); },
                 [&](std::int64_t n) { w.Int(n); },
                 [&](bool b) { w.Bool(b); },
                 [&](const Counts& counts) {
                   w.BeginObject();
                   for (const auto& [name, n] : counts) {
                     w.Key(name);
                     w.Int(n);
                   }
                   w.EndObject();
                 },
                 [&](const Runners& runners) {
                   w.BeginArray();
                   for (const auto& r : runners) {
                     w.BeginObject();
                     w.Key("name");
                     w.String(r.name);
                     w.Key("state");
                     // An empty state stays empty here; only the text form words it as (no state).
                     w.String(r.state);
                     w.EndObject();
                   }
                   w.EndArray();
                 },
             },
             value);
}

}  // namespace

std::string FormatText(const Report& report) {
  std::size_t title_width = 0;
  for (const auto& s : report.steps) title_width = std::max(title_width, s.title.size());
  std::string out = "garm-provider-tarnvelo " + report.version + ": check of " +
                    base::EscapeUnprintable(report.config_file) + "\n";
  // "[1/5] " + status + title, then the details.
  const std::size_t status_width = kFailed.size() + 2;
  // The 6 is the size of "[1/5] " and holds while both numbers have one digit. With configuration
  // as the longest title the sum is 6 + 8 + 13 + 2 = 29, exactly the length of line once its title
  // is padded, as AppendWrapped needs.
  const std::size_t indent = 6 + status_width + title_width + 2;
  int number = 0;
  for (const auto& s : report.steps) {
    ++number;
    std::string line = "[" + std::to_string(number) + "/" + std::to_string(kStepCount) + "] ";
    std::string_view status = s.ok ? kOk : kFailed;
    line += status;
    line.append(status_width - status.size(), ' ');
    line += s.title;
    line.append(title_width + 2 - s.title.size(), ' ');
    std::vector<std::string> texts;
    std::string runners;
    for (const auto& f : s.facts) {
      if (const auto* listed = std::get_if<Runners>(&f.value)) {
        runners += RunnerLines(*listed, indent);
        continue;
      }
      // FormatJSON does not look at text, so such a fact still appears there under its key.
      if (f.text && f.text->empty()) continue;  // said by another fact's words
      texts.push_back(FactText(f));
    }
    AppendWrapped(line, texts, indent);
    while (line.ends_with(' ')) line.pop_back();
    out += line + "\n" + runners;
    const std::string margin(indent, ' ');
    for (const auto& note : s.notes)
      out += margin + "note: " + base::EscapeUnprintable(note) + "\n";
    if (!s.ok) out += margin + "reason: " + base::EscapeUnprintable(s.reason) + "\n";
    if (!s.hint.empty()) {
      std::vector<std::string> words;
      // AppendWrapped breaks only between texts, so the hint is cut at its spaces and joined again
      // without commas.
      for (auto word : std::views::split(std::string_view(s.hint), ' ')) {
        words.push_back(base::EscapeUnprintable(std::string_view(word)));
      }
      constexpr std::string_view kHint = "hint: ";
      out += margin + std::string(kHint);
      AppendWrapped(out, words, indent + kHint.size(), false);
      out += "\n";
    }
  }
  if (report.ok()) {
    out += "ok: every check passed\n";
  } else if (!report.steps.empty()) {
    // The number of steps names the failed one because RunCheck stops at the first failure: when
    // the third fails, this gives "failed: step 3 of 5 (connection)" and the words about the rest.
    out += "failed: step " + std::to_string(report.steps.size()) + " of " +
           std::to_string(kStepCount) + " (" + report.steps.back().title + ")";
    if (report.steps.size() < kStepCount) out += "; the steps after it were not run";
    out += "\n";
  }
  return out;
}

std::string FormatJSON(const Report& report) {
  json::Writer w;
  w.BeginObject();
  w.Key("version");
  w.String(report.version);
  w.Key("config_file");
  w.String(report.config_file);
  w.Key("ok");
  w.Bool(report.ok());
  w.Key("steps");
  w.BeginArray();
  int number = 0;
  for (const auto& s : report.steps) {
    w.BeginObject();
    w.Key("step");
    w.Int(++number);
    w.Key("name");
    w.String(s.name);
    w.Key("ok");
    w.Bool(s.ok);
    // Facts share the step's object with step, name, ok, notes, reason and hint, so a fact's key
    // has to differ from these and from the step's other facts.
    for (const auto& f : s.facts) {
      w.Key(f.key);
      WriteValue(w, f.value);
    }
    if (!s.notes.empty()) {
      w.Key("notes");
      w.BeginArray();
      for (const auto& note : s.notes) w.String(note);
      w.EndArray();
    }
    if (!s.ok) {
      w.Key("reason");
      w.String(s.reason);
    }
    if (!s.hint.empty()) {
      w.Key("hint");
      w.String(s.hint);
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  // Only strings and integers go in, which the writer always takes.
  return w.Take() + "\n";
}

}  // namespace cli
