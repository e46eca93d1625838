// Reading a TOML file into a record: the file is read whole, parsed as TOML
// v1.0, and each field takes the key that equals its name, or else one that
// differs only in letter case; a section's keys are read from every table
// whose name is matched so. Other keys and tables are ignored, and reported
// to a caller that asks.
#include "config/toml_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/regular_file.h"
#include "base/unicode.h"
#include "config/nesting.h"

namespace config::detail {
namespace {

// Both files are small; a larger one is a wrong path, not a configuration.
constexpr std::size_t kMaxFileSize = 1 << 20;

std::string_view LineOf(std::string_view text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < line; ++i) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  auto end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The parser quotes what it saw ("saw 'x'", "'123...' is not representable");
// in the credentials file that can be part of a password, so every quoted
// piece or number that comes from the value side of the line is hidden.
std::string HideValueText(std::string_view message, std::string_view line) {
  auto eq = line.find('=');
  std::string_view value = eq == std::string_view::npos ? line : line.substr(eq + 1);
  auto from_value = [&](std::string_view piece) {
    return !piece.empty() && value.find(piece) != std::string_view::npos;
  };
  std::string out;
  std::size_t i = 0;
  while (i < message.size()) {
    if (message[i] == '\'') {
      auto close = message.find('\'', i + 1);
      if (close != std::string_view::npos) {
        auto piece = message.substr(i + 1, close - i - 1);
        out += from_value(piece) ? std::string_view("(hidden)") : message.substr(i, close - i + 1);
        i = close + 1;
        continue;
      }
    }
    if (message.substr(i).starts_with("saw ") && i + 4 < message.size() && message[i + 4] >= '0' &&
        message[i + 4] <= '9') {
      std::size_t end = i + 4;
      while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
      auto number = message.substr(i + 4, end - i - 4);
      out += "saw ";
      out += from_value(number) ? std::string_view("(hidden)") : number;
      i = end;
      continue;
    }
    out += message[i++];
  }
  return out;
}

base::Result<toml::table> Parse(const std::string& path, bool secret) {
  auto text = base::ReadRegularFile(path, kMaxFileSize);
  if (!text) return base::Fail(text.error());
  if (auto st = CheckNesting(*text); !st) return base::Fail(st.error());
  try {
    return toml::parse(*text, path);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    std::string message(e.description());
    if (secret) message = HideValueText(message, LineOf(*text, at.line));
    return base::Fail("toml: line " + std::to_string(at.line) + " column " +
                      std::to_string(at.column) + ": " + message);
  } catch (const std::bad_alloc&) {
    throw;  // the entry reports it as running out of memory
  } catch (const std::exception& e) {
    return base::Fail(std::string("toml: cannot parse ") + path + ": " + e.what());
  }
}

std::string_view TypeName(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

base::Error TypeMismatch(const toml::node& n, std::string_view key, std::string_view expected) {
  std::string text = "toml: ";
  if (auto line = n.source().begin.line; line > 0) text += "line " + std::to_string(line) + ": ";
  text += "key " + base::Quote(key) + ": expected " + std::string(expected) + ", found " +
          std::string(TypeName(n));
  return base::Error(std::move(text));
}

struct Found {
  std::string_view key;  // as written in the file
  const toml::node* node = nullptr;
};

// The keys that the reading of one file asks for, dotted from the top:
// the keys the file knows, found as the file is read, so that no list of
// them stands beside the code that reads them.
using KnownKeys = std::vector<std::string>;

std::string Dotted(std::string_view parent, std::string_view key) {
  return parent.empty() ? std::string(key) : std::string(parent) + "." + std::string(key);
}

// One section of a file: the tables its keys are read from (the one whose
// name equals the section's first, then those whose name differs only in
// letter case, in the file's order; keys are matched across them all, as
// keys are matched within one table), its dotted path, and the file's
// known keys, which each look-up adds to.
struct Section {
  std::vector<const toml::table*> tables;
  std::string path;  // empty at the top
  KnownKeys* known;

  void Asked(std::string_view name) const {
    std::string key = Dotted(path, name);
    if (std::ranges::find(*known, key) == known->end()) known->push_back(std::move(key));
  }
};

// The exact key wins, in whichever of the tables it stands; otherwise the
// first key that equals the name under case folding.
std::optional<Found> Lookup(const Section& section, std::string_view name) {
  section.Asked(name);
  for (const toml::table* t : section.tables) {
    if (const toml::node* n = t->get(name)) return Found{name, n};
  }
  for (const toml::table* t : section.tables) {
    for (const auto& [key, node] : *t) {
      if (base::EqualFold(key.str(), name)) return Found{key.str(), &node};
    }
  }
  return std::nullopt;
}

base::Status ReadString(const Section& section, std::string_view name, std::string& out) {
  auto found = Lookup(section, name);
  if (!found) return {};
  const auto* s = found->node->as_string();
  if (s == nullptr) return base::Fail(TypeMismatch(*found->node, found->key, "a string"));
  out = s->get();
  return {};
}

// Every table under name, the exact key's first; none when there is none.
base::Result<Section> ReadTable(const Section& section, std::string_view name) {
  section.Asked(name);
  Section tables{.path = Dotted(section.path, name), .known = section.known};
  auto take = [&tables](const toml::node& node, std::string_view key) -> base::Status {
    const auto* t = node.as_table();
    if (t == nullptr) return base::Fail(TypeMismatch(node, key, "a table"));
    tables.tables.push_back(t);
    return {};
  };
  for (const toml::table* t : section.tables) {
    if (const toml::node* n = t->get(name)) {
      if (auto st = take(*n, name); !st) return base::Fail(st.error());
    }
  }
  for (const toml::table* t : section.tables) {
    for (const auto& [key, node] : *t) {
      if (key.str() == name || !base::EqualFold(key.str(), name)) continue;
      if (auto st = take(node, key.str()); !st) return base::Fail(st.error());
    }
  }
  return tables;
}

// Lower case, '-' read as '_': the spellings that differ only so are alike.
std::string Normal(std::string_view key) {
  std::string out = base::ToLower(key);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

// The number of single-byte insertions, deletions and substitutions that
// turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view LastPart(std::string_view dotted) {
  auto dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}
std::string_view Parent(std::string_view dotted) {
  auto dot = dotted.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : dotted.substr(0, dot);
}

// The known key that an unknown one (under parent) was most likely meant to
// be: the nearest within two edits (a third of the key's length at most),
// a key of the same section before one of another.
std::string Resembling(std::string_view parent, std::string_view key, const KnownKeys& known) {
  const std::string written = Normal(key);
  const std::size_t bound = std::min<std::size_t>(2, (written.size() + 2) / 3);
  for (bool same_section : {true, false}) {
    std::string best;
    std::size_t best_distance = bound + 1;
    for (std::string_view k : known) {
      if ((Parent(k) == parent) != same_section) continue;
      std::size_t d = EditDistance(written, LastPart(k));
      if (d < best_distance) {
        best_distance = d;
        best = std::string(k);
      }
    }
    if (!best.empty()) return best;
  }
  return "";
}

// Adds the keys of section that no known key takes to findings; called
// once the whole file was read, so that every known key was asked for.
void FindUnknown(const Section& section, const std::string& path, Findings& findings) {
  const KnownKeys& known = *section.known;
  for (const toml::table* t : section.tables) {
    for (const auto& [key, node] : *t) {
      bool taken = std::ranges::any_of(known, [&](std::string_view k) {
        return Parent(k) == section.path && base::EqualFold(LastPart(k), key.str());
      });
      if (taken) continue;
      findings.UnknownKeys.push_back(
          UnknownKey{.File = path,
                     .Line = node.source().begin.line,
                     .Key = Dotted(section.path, key.str()),
                     .Resembles = Resembling(section.path, key.str(), known)});
    }
  }
}

base::Status ReadCloudlet(const Section& section, CloudletKey& out) {
  if (auto st = ReadString(section, "organization", out.Organization); !st) return st;
  return ReadString(section, "name", out.Name);
}

// cloudlet: the section of the cloudlet's keys, once read.
base::Status ReadTarnVelo(const Section& section, TarnVelo& out, Section& cloudlet) {
  for (auto [name, field] :
       {std::pair{"url", &out.URL}, std::pair{"organization", &out.Organization},
        std::pair{"region", &out.Region}, std::pair{"default_flavor", &out.DefaultFlavor},
        std::pair{"ca_cert_file", &out.CACertFile}}) {
    if (auto st = ReadString(section, name, *field); !st) return st;
  }
  auto table = ReadTable(section, "cloudlet");
  if (!table) return base::Fail(table.error());
  cloudlet = std::move(*table);
  return ReadCloudlet(cloudlet, out.CloudletKey);
}

// The unknown keys that findings got from first on, in the file's order.
void InFileOrder(Findings& findings, std::size_t first) {
  std::stable_sort(findings.UnknownKeys.begin() + static_cast<std::ptrdiff_t>(first),
                   findings.UnknownKeys.end(),
                   [](const UnknownKey& a, const UnknownKey& b) { return a.Line < b.Line; });
}

}  // namespace

base::Status DecodeConfigFile(const std::string& path, Config& out, Findings* findings) {
  auto root = Parse(path, false);
  if (!root) return base::Fail(root.error());
  KnownKeys known;
  const Section top{.tables = {&*root}, .known = &known};
  if (auto st = ReadString(top, "log_file", out.LogFile); !st) return st;
  if (auto st = ReadString(top, "credentials_file", out.CredentialsFile); !st) return st;
  auto section = ReadTable(top, "tarn_velo");
  if (!section) return base::Fail(section.error());
  Section cloudlet;
  auto st = ReadTarnVelo(*section, out.TarnVelo, cloudlet);
  if (findings != nullptr) {
    // Only a file read whole has asked for every key it knows.
    if (st) {
      const std::size_t first = findings->UnknownKeys.size();
      for (const Section* read :
           std::initializer_list<const Section*>{&top, &*section, &cloudlet}) {
        FindUnknown(*read, path, *findings);
      }
      InFileOrder(*findings, first);
    }
    for (const auto& [key, node] : *root) {
      if (node.is_table() && base::EqualFold(key.str(), "tarn-velo")) {
        findings->DashedSection = true;
      }
    }
  }
  return st;
}

base::Status DecodeCredentialsFile(const std::string& path, Credentials& out, Findings* findings) {
  auto root = Parse(path, true);
  if (!root) return base::Fail(root.error());
  KnownKeys known;
  const Section top{.tables = {&*root}, .known = &known};
  if (auto st = ReadString(top, "username", out.Username); !st) return st;
  if (auto st = ReadString(top, "password", out.Password); !st) return st;
  if (auto st = ReadString(top, "runner_token", out.RunnerToken); !st) return st;
  if (findings != nullptr) {
    const std::size_t first = findings->UnknownKeys.size();
    FindUnknown(top, path, *findings);
    InFileOrder(*findings, first);
  }
  return {};
}

}  // namespace config::detail
