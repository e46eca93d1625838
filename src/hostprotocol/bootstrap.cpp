// Decoding the bootstrap record. The codec fills every field; extra_specs is
// then taken again from the input itself, because the pool's extra specs are
// handed on byte for byte and the codec keeps only a compacted copy.
#include "hostprotocol/bootstrap.h"

#include <optional>
#include <string_view>

#include "base/json_reader.h"
#include "base/unicode.h"

namespace hostprotocol {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// The decoded text of a member name, given its quoted JSON form.
std::optional<std::string> KeyText(std::string_view quoted, base::json::Parser& parser) {
  if (quoted.size() < 2) return std::nullopt;
  auto inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  auto parsed = parser.Parse(quoted);
  if (!parsed || parsed->kind() != base::json::Kind::kString) return std::nullopt;
  return std::string(parsed->GetString());
}

// The raw text of the last top-level member whose name matches name as the
// codec matches it, in a text that has already been parsed as valid JSON.
std::optional<std::string_view> FindRawMember(std::string_view text, std::string_view name) {
  std::size_t pos = SkipSpace(text, 0);
  if (pos >= text.size() || text[pos] != '{') return std::nullopt;
  base::json::Parser key_parser;
  std::optional<std::string_view> found;
  pos = SkipSpace(text, pos + 1);
  while (pos < text.size() && text[pos] == '"') {
    auto key_end = base::json::FindValueEnd(text, pos);
    if (!key_end) return found;
    auto key = KeyText(text.substr(pos, *key_end - pos), key_parser);
    pos = SkipSpace(text, *key_end);
    if (pos >= text.size() || text[pos] != ':') return found;
    pos = SkipSpace(text, pos + 1);
    auto value_end = base::json::FindValueEnd(text, pos);
    if (!value_end) return found;
    if (key && base::EqualFold(*key, name)) found = text.substr(pos, *value_end - pos);
    pos = SkipSpace(text, *value_end);
    if (pos < text.size() && text[pos] == ',') pos = SkipSpace(text, pos + 1);
  }
  return found;
}

}  // namespace

base::Result<InstanceBootstrap> DecodeInstanceBootstrap(std::string_view text) {
  InstanceBootstrap bootstrap;
  if (auto st = base::json::Unmarshal(text, bootstrap); !st) return base::Fail(st.error());
  auto raw = FindRawMember(text, "extra_specs");
  bootstrap.extra_specs.text = raw ? std::string(*raw) : std::string("{}");
  return bootstrap;
}

}  // namespace hostprotocol
