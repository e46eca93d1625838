// Extra specs for the log. A text that holds the install template or the
// instance token is read and written again without them; the rest is
// logged as it came.
#include "provider/extra_specs_log.h"

#include <cstdint>
#include <optional>

#include "base/unicode.h"
#include "json/reader.h"
#include "json/writer.h"
#include "mask/redactor.h"

namespace provider {
namespace {

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// s decoded as base64 in either alphabet, padded or not, with line breaks
// skipped; nullopt when s is not base64.
std::optional<std::string> DecodeBase64(std::string_view s) {
  std::string out;
  out.reserve(s.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padded = false;
  for (char c : s) {
    if (c == '\n' || c == '\r') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    int d = Base64Digit(c);
    if (d < 0 || padded) return std::nullopt;
    acc = (acc << 6 | static_cast<std::uint32_t>(d)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view what, std::string_view with) {
  std::string out;
  for (std::size_t pos = 0;;) {
    std::size_t at = s.find(what, pos);
    out.append(s.substr(pos, at - pos));
    if (at == std::string_view::npos) return out;
    out.append(with);
    pos = at + what.size();
  }
}

// Writes a parsed value again, compact, with what must not be logged left
// out, and notes whether anything was.
class Scrubber {
 public:
  explicit Scrubber(std::string_view token) : token_(token) {}

  void Write(const json::Value& v, std::string& out, bool top) {
    using json::Kind;
    switch (v.kind()) {
      case Kind::kObject: {
        out += '{';
        bool first = true;
        v.ForEachMember([&](std::string_view key, const json::Value& member) {
          if (!first) out += ',';
          first = false;
          WriteString(key, out);
          out += ':';
          if (top && base::EqualFold(key, kRunnerInstallTemplate)) {
            out += "\"\"";
            changed_ = true;
          } else {
            Write(member, out, false);
          }
        });
        out += '}';
        return;
      }
      case Kind::kArray: {
        out += '[';
        bool first = true;
        v.ForEachElement([&](const json::Value& element) {
          if (!first) out += ',';
          first = false;
          Write(element, out, false);
        });
        out += ']';
        return;
      }
      case Kind::kString:
        WriteString(v.GetString(), out);
        return;
      default:
        out += v.ToJson();
        return;
    }
  }

  bool changed() const { return changed_; }

 private:
  void WriteString(std::string_view s, std::string& out) {
    if (!token_.empty() && s.find(token_) != std::string_view::npos) {
      json::AppendQuoted(out, ReplaceAll(s, token_, mask::kMask));
      changed_ = true;
    } else if (HidesTokenInBase64(s)) {
      out += "\"\"";
      changed_ = true;
    } else {
      json::AppendQuoted(out, s);
    }
  }

  bool HidesTokenInBase64(std::string_view s) const {
    // The token's base64 form is longer than the token.
    if (token_.empty() || s.size() <= token_.size()) return false;
    auto decoded = DecodeBase64(s);
    return decoded && decoded->find(token_) != std::string::npos;
  }

  std::string_view token_;
  bool changed_ = false;
};

}  // namespace

std::string ExtraSpecsLogText(std::string_view extra_specs, std::string_view instance_token) {
  if (extra_specs.empty()) return {};
  json::Parser parser;
  auto value = parser.Parse(extra_specs);
  // The bootstrap decoder read the same text, so this does not happen; were
  // it to, nothing of an unreadable text is shown.
  if (!value) return "(left out: not readable as JSON)";
  Scrubber scrubber(instance_token);
  std::string out;
  out.reserve(extra_specs.size());
  scrubber.Write(*value, out, true);
  return scrubber.changed() ? out : std::string(extra_specs);
}

}  // namespace provider
