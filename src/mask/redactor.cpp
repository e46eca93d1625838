// Masking by marking: every occurrence of every form of every secret, in the
// text and in its decoded views, marks the bytes of the text it stands for;
// the marks grow to whole escapes and characters, and each run of marked
// bytes becomes one mask. Overlapping secrets and secrets inside one
// another leave nothing of either behind.
#include "mask/redactor.h"

#include <algorithm>
#include <optional>

#include "base/base64.h"
#include "base/unicode.h"
#include "json/value_end.h"
#include "mask/marks.h"

namespace mask {
namespace {

using base::AppendRune;
using base::DecodeRune;
using base::EncodeBase64;
using base::kBase64Standard;
using base::kBase64URL;
using base::kRuneError;
using json::ScalarSpan;

// The digits of the base64 of bytes, written at byte offset k (0 to 2 past
// a multiple of three) of a longer text, that depend on bytes alone.
std::string InnerBase64(std::string_view bytes, std::size_t k, std::string_view alphabet) {
  std::string stream(k, '\0');
  stream += bytes;
  stream.append(2, '\0');
  std::string digits = EncodeBase64(stream, alphabet, false);
  // Digit j holds the bits [6j, 6j + 6); the secret's are [8k, 8(k + size)).
  std::size_t first = (8 * k + 5) / 6;
  std::size_t last = 8 * (k + bytes.size()) / 6;
  return last > first ? digits.substr(first, last - first) : std::string();
}

// s as a JSON writer gives it back: bytes that are not valid UTF-8 as U+FFFD.
std::string ValidUTF8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto [rune, size] = DecodeRune(s, i);
    if (rune == kRuneError && size == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(i, size));
    }
    i += size;
  }
  return out;
}

// A stretch of text to replace, by kMask or, for a JSON number or literal,
// by kMask as a JSON string.
struct Replacement {
  ByteRange range;
  bool quoted;
};

// A JSON value to keep valid: the whole text, or the part from its first
// '{' or '['; its scalars that masks meet, in the text's offsets.
struct JSONPart {
  std::size_t at;
  std::vector<ScalarSpan> spans;
};

// The spans of the JSON value that text is, from at on, that keep takes, in
// the offsets of text; nullopt when it is no JSON value.
std::optional<std::vector<ScalarSpan>> KeptSpans(std::string_view text, std::size_t at,
                                                 base::FunctionRef<bool(const ScalarSpan&)> keep) {
  std::vector<ScalarSpan> spans;
  bool valid = json::WalkScalars(text.substr(at), [&](const ScalarSpan& s) {
    ScalarSpan span{s.begin + at, s.end + at, s.string};
    if (keep(span)) spans.push_back(span);
  });
  if (!valid) return std::nullopt;
  return spans;
}

std::optional<JSONPart> FindJSONPart(std::string_view text,
                                     base::FunctionRef<bool(const ScalarSpan&)> keep) {
  if (auto spans = KeptSpans(text, 0, keep)) return JSONPart{0, std::move(*spans)};
  std::size_t at = text.find_first_of("{[");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  auto spans = KeptSpans(text, at, keep);
  if (!spans) return std::nullopt;
  return JSONPart{at, std::move(*spans)};
}

// Whether span overlaps one of marks (sorted, disjoint).
bool Overlaps(const ScalarSpan& span, const std::vector<ByteRange>& marks) {
  auto m = std::lower_bound(marks.begin(), marks.end(), span.begin,
                            [](const ByteRange& r, std::size_t at) { return r.second <= at; });
  return m != marks.end() && m->first < span.end;
}

// The marks as replacements: plain outside a JSON part; inside one, the
// strings' contents under the marks and, where scalars is true, whole
// numbers and literals.
void AddReplacements(const std::vector<ByteRange>& marks, bool scalars,
                     const std::optional<JSONPart>& json, std::size_t size,
                     std::vector<Replacement>& out) {
  std::size_t json_at = json ? json->at : size;
  for (const auto& [begin, end] : marks) {
    if (begin < json_at) out.push_back({{begin, std::min(end, json_at)}, false});
    if (end <= json_at) continue;
    const auto& spans = json->spans;
    std::size_t from = std::max(begin, json_at);
    auto s =
        std::lower_bound(spans.begin(), spans.end(), from,
                         [](const ScalarSpan& span, std::size_t at) { return span.end <= at; });
    for (; s != spans.end() && s->begin < end; ++s) {
      if (!s->string) {
        if (scalars) out.push_back({{s->begin, s->end}, true});
      } else if (std::max(from, s->begin) < std::min(end, s->end)) {
        out.push_back({{std::max(from, s->begin), std::min(end, s->end)}, false});
      }
    }
  }
}

// text with the replacements (sorted, apart, from byte from on) made.
std::string Replaced(const std::string& text, std::size_t from,
                     const std::vector<Replacement>& replacements) {
  std::string out(text, 0, from);
  out.reserve(text.size());
  std::size_t pos = from;
  for (const Replacement& r : replacements) {
    out.append(text, pos, from + r.range.first - pos);
    if (r.quoted) out += '"';
    out.append(kMask);
    if (r.quoted) out += '"';
    pos = from + r.range.second;
  }
  out.append(text, pos);
  return out;
}

}  // namespace

void Redactor::AddPattern(std::string bytes) {
  if (bytes.empty() || std::find(patterns_.begin(), patterns_.end(), bytes) != patterns_.end()) {
    return;
  }
  spaces_ = spaces_ || bytes.find(' ') != std::string::npos;
  patterns_.push_back(std::move(bytes));
  stale_ = true;
}

void Redactor::UpdateSearch(std::shared_lock<std::shared_mutex>& lock) const {
  while (stale_) {
    lock.unlock();
    {
      std::unique_lock write(mu_);
      if (stale_) {
        search_ = PatternSearch(std::vector<std::string_view>(patterns_.begin(), patterns_.end()),
                                kShortSecret);
        stale_ = false;
      }
    }
    lock.lock();
  }
}

void Redactor::AddBase64Forms(std::string_view bytes) {
  for (std::string_view alphabet : {kBase64Standard, kBase64URL}) {
    AddPattern(EncodeBase64(bytes, alphabet, true));
    AddPattern(EncodeBase64(bytes, alphabet, false));
    // Inside a longer base64 text a short form would be a word of no text.
    for (std::size_t k = 0; k < 3; ++k) {
      std::string inner = InnerBase64(bytes, k, alphabet);
      if (inner.size() >= kShortSecret) AddPattern(std::move(inner));
    }
  }
}

void Redactor::Add(std::string_view secret) {
  if (secret.empty()) return;
  std::unique_lock lock(mu_);
  AddPattern(std::string(secret));
  AddPattern(ValidUTF8(secret));
  AddBase64Forms(secret);
}

void Redactor::AddLogin(std::string_view username, std::string_view password) {
  if (password.empty()) return;
  Add(password);
  std::unique_lock lock(mu_);
  AddBase64Forms(std::string(username) + ":" + std::string(password));
}

void Redactor::Apply(std::string& text, std::size_t from) const {
  if (from >= text.size()) return;
  std::shared_lock lock(mu_);
  if (patterns_.empty()) return;
  UpdateSearch(lock);
  const std::string_view t = std::string_view(text).substr(from);
  const auto views = DecodeViews(t, spaces_);
  const EscapeIndex escapes(views);
  Marks marks = FindMarks(search_, t, views, escapes);
  lock.unlock();
  if (marks.long_forms.empty() && marks.short_forms.empty()) return;

  TakeWhole(marks.long_forms, escapes, t);
  TakeWhole(marks.short_forms, escapes, t);
  auto json = FindJSONPart(t, [&marks](const ScalarSpan& span) {
    return Overlaps(span, marks.long_forms) || Overlaps(span, marks.short_forms);
  });
  std::vector<Replacement> replacements;
  AddReplacements(marks.long_forms, true, json, t.size(), replacements);
  AddReplacements(marks.short_forms, false, json, t.size(), replacements);
  // A scalar's replacement only ever meets itself.
  Join(replacements, [](auto& r) -> auto& { return r.range; });
  if (replacements.empty()) return;
  text = Replaced(text, from, replacements);
}

}  // namespace mask
