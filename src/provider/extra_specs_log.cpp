// Extra specs for the log. A text that holds the install template or the
// instance token is read and written again without them; the rest is
// logged as it came.
#include "provider/extra_specs_log.h"

#include "base/base64.h"
#include "base/unicode.h"
#include "json/reader.h"
#include "json/writer.h"
#include "mask/redactor.h"

namespace provider {
namespace {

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

  void Write(const json::Value& v, json::Writer& w, bool top) {
    using json::Kind;
    switch (v.kind()) {
      case Kind::kObject:
        w.BeginObject();
        v.ForEachMember([&](std::string_view key, const json::Value& member) {
          w.Key(key);
          if (top && base::EqualFold(key, kRunnerInstallTemplate)) {
            w.String("");
            changed_ = true;
          } else {
            Write(member, w, false);
          }
        });
        w.EndObject();
        return;
      case Kind::kArray:
        w.BeginArray();
        v.ForEachElement([&](const json::Value& element) { Write(element, w, false); });
        w.EndArray();
        return;
      case Kind::kString:
        WriteString(v.GetString(), w);
        return;
      case Kind::kBool:
        w.Bool(v.GetBool());
        return;
      case Kind::kNull:
        w.Null();
        return;
      case Kind::kNumber:
        // As written, as Go keeps a number it reads into no type.
        w.Raw(v.ToJson());
        return;
    }
  }

  bool changed() const { return changed_; }

 private:
  void WriteString(std::string_view s, json::Writer& w) {
    if (!token_.empty() && s.find(token_) != std::string_view::npos) {
      w.String(ReplaceAll(s, token_, mask::kMask));
      changed_ = true;
    } else if (HidesTokenInBase64(s)) {
      w.String("");
      changed_ = true;
    } else {
      w.String(s);
    }
  }

  bool HidesTokenInBase64(std::string_view s) const {
    // The token's base64 form is longer than the token.
    if (token_.empty() || s.size() <= token_.size()) return false;
    auto decoded = base::DecodeBase64(s, base::Base64Form::kAny);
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
  json::Writer w;
  w.text().reserve(extra_specs.size());
  scrubber.Write(*value, w, true);
  return scrubber.changed() ? w.Take() : std::string(extra_specs);
}

}  // namespace provider
