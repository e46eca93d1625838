// Reading a TOML file into a record: the file is read whole, parsed as TOML
// v1.0, and each field takes the key that equals its name, or else one that
// differs only in letter case. Other keys and tables are ignored.
#include "config/toml_file.h"

#include <toml++/toml.h>

#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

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

// The exact key wins; otherwise the first key (in the table's own order)
// that equals the name under case folding.
std::optional<Found> Lookup(const toml::table& table, std::string_view name) {
  if (const toml::node* n = table.get(name)) return Found{name, n};
  for (const auto& [key, node] : table) {
    if (base::EqualFold(key.str(), name)) return Found{key.str(), &node};
  }
  return std::nullopt;
}

base::Status ReadString(const toml::table& table, std::string_view name, std::string& out) {
  auto found = Lookup(table, name);
  if (!found) return {};
  const auto* s = found->node->as_string();
  if (s == nullptr) return base::Fail(TypeMismatch(*found->node, found->key, "a string"));
  out = s->get();
  return {};
}

// The table under name, null when there is none.
base::Result<const toml::table*> ReadTable(const toml::table& table, std::string_view name) {
  auto found = Lookup(table, name);
  if (!found) return nullptr;
  const auto* t = found->node->as_table();
  if (t == nullptr) return base::Fail(TypeMismatch(*found->node, found->key, "a table"));
  return t;
}

base::Status ReadCloudlet(const toml::table& table, CloudletKey& out) {
  if (auto st = ReadString(table, "organization", out.Organization); !st) return st;
  return ReadString(table, "name", out.Name);
}

base::Status ReadTarnVelo(const toml::table& table, TarnVelo& out) {
  for (auto [name, field] :
       {std::pair{"url", &out.URL}, std::pair{"organization", &out.Organization},
        std::pair{"region", &out.Region}, std::pair{"default_flavor", &out.DefaultFlavor},
        std::pair{"ca_cert_file", &out.CACertFile}}) {
    if (auto st = ReadString(table, name, *field); !st) return st;
  }
  auto cloudlet = ReadTable(table, "cloudlet");
  if (!cloudlet) return base::Fail(cloudlet.error());
  if (*cloudlet != nullptr) return ReadCloudlet(**cloudlet, out.CloudletKey);
  return {};
}

}  // namespace

base::Status DecodeConfigFile(const std::string& path, Config& out) {
  auto root = Parse(path, false);
  if (!root) return base::Fail(root.error());
  if (auto st = ReadString(*root, "log_file", out.LogFile); !st) return st;
  if (auto st = ReadString(*root, "credentials_file", out.CredentialsFile); !st) return st;
  auto section = ReadTable(*root, "tarn_velo");
  if (!section) return base::Fail(section.error());
  if (*section != nullptr) return ReadTarnVelo(**section, out.TarnVelo);
  return {};
}

base::Status DecodeCredentialsFile(const std::string& path, Credentials& out) {
  auto root = Parse(path, true);
  if (!root) return base::Fail(root.error());
  if (auto st = ReadString(*root, "username", out.Username); !st) return st;
  if (auto st = ReadString(*root, "password", out.Password); !st) return st;
  return ReadString(*root, "runner_token", out.RunnerToken);
}

}  // namespace config::detail
