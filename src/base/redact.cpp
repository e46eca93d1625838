// Masking by marking: every occurrence of every form of every secret, in the
// text and in its decoded views, marks the bytes of the text it stands for;
// the marks grow to whole escapes and characters, and each run of marked
// bytes becomes one mask. Overlapping secrets and secrets inside one
// another leave nothing of either behind.
#include "base/redact.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/base64.h"
#include "base/decoded_text.h"
#include "base/json_spans.h"
#include "base/unicode.h"

namespace base {
namespace {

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

bool IsWordByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
         b == '-' || b >= 0x80;
}

bool StandsAlone(std::string_view s, std::size_t begin, std::size_t end) {
  return (begin == 0 || !IsWordByte(s[begin - 1])) && (end == s.size() || !IsWordByte(s[end]));
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Sorts and joins ranges that overlap or touch.
void Join(std::vector<ByteRange>& ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::size_t n = 0;
  for (const ByteRange& r : ranges) {
    if (n > 0 && r.first <= ranges[n - 1].second) {
      ranges[n - 1].second = std::max(ranges[n - 1].second, r.second);
    } else {
      ranges[n++] = r;
    }
  }
  ranges.resize(n);
}

using Views = std::vector<const DecodedText*>;

// Grows each mark until it cuts no escape of the views and no UTF-8
// character of text in two.
void TakeWhole(std::vector<ByteRange>& marks, const Views& views, std::string_view text) {
  for (bool grown = true; grown;) {
    grown = false;
    for (ByteRange& m : marks) {
      ByteRange before = m;
      for (const DecodedText* v : views) {
        v->ForEachEscape(m, [&m](ByteRange e) {
          m.first = std::min(m.first, e.first);
          m.second = std::max(m.second, e.second);
        });
      }
      for (int k = 0; k < 3 && m.first > 0 && IsContinuation(text[m.first]); ++k) --m.first;
      for (int k = 0; k < 3 && m.second < text.size() && IsContinuation(text[m.second]); ++k) {
        ++m.second;
      }
      grown = grown || m != before;
    }
    Join(marks);
  }
}

// Whether r takes part of an escape of the views and not all of it: the
// bytes found are then not the characters that the escape stands for.
bool CutsAnEscape(ByteRange r, const Views& views) {
  bool cuts = false;
  for (const DecodedText* v : views) {
    v->ForEachEscape(r, [&](ByteRange e) {
      bool overlaps = e.first < r.second && e.second > r.first;
      bool inside = e.first >= r.first && e.second <= r.second;
      cuts = cuts || (overlaps && !inside);
    });
  }
  return cuts;
}

// A stretch of text to replace, by kMask or, for a JSON number or literal,
// by kMask as a JSON string.
struct Replacement {
  std::size_t begin, end;
  bool quoted;
  bool operator<(const Replacement& o) const { return begin < o.begin; }
};

// A JSON value to keep valid: the whole text, or the part from its first
// '{' or '['; its spans in the text's offsets.
struct JSONPart {
  std::size_t at;
  std::vector<JSONSpan> spans;
};

// keep takes the spans needed, in the offsets of text.
std::optional<JSONPart> FindJSONPart(std::string_view text,
                                     FunctionRef<bool(const JSONSpan&)> keep) {
  if (auto spans = JSONValueSpans(text, keep)) return JSONPart{0, std::move(*spans)};
  std::size_t at = text.find_first_of("{[");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  auto spans = JSONValueSpans(text.substr(at), [&](const JSONSpan& s) {
    return keep(JSONSpan{s.begin + at, s.end + at, s.string});
  });
  if (!spans) return std::nullopt;
  for (auto& s : *spans) s.begin += at, s.end += at;
  return JSONPart{at, std::move(*spans)};
}

// Whether span overlaps one of marks (sorted, disjoint).
bool Overlaps(const JSONSpan& span, const std::vector<ByteRange>& marks) {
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
    if (begin < json_at) out.push_back({begin, std::min(end, json_at), false});
    if (end <= json_at) continue;
    const auto& spans = json->spans;
    std::size_t from = std::max(begin, json_at);
    auto s = std::lower_bound(spans.begin(), spans.end(), from,
                              [](const JSONSpan& span, std::size_t at) { return span.end <= at; });
    for (; s != spans.end() && s->begin < end; ++s) {
      if (!s->string) {
        if (scalars) out.push_back({s->begin, s->end, true});
      } else if (std::max(from, s->begin) < std::min(end, s->end)) {
        out.push_back({std::max(from, s->begin), std::min(end, s->end), false});
      }
    }
  }
}

// Sorts replacements and joins those that overlap or touch (a scalar's
// replacement only ever meets itself).
void JoinReplacements(std::vector<Replacement>& r) {
  std::sort(r.begin(), r.end());
  std::size_t n = 0;
  for (const Replacement& x : r) {
    if (n > 0 && x.begin <= r[n - 1].end) {
      r[n - 1].end = std::max(r[n - 1].end, x.end);
    } else {
      r[n++] = x;
    }
  }
  r.resize(n);
}

Redactor& RunSecrets() {
  static Redactor secrets;
  return secrets;
}

}  // namespace

void Redactor::AddPattern(std::string bytes) {
  if (bytes.empty()) return;
  for (const Pattern& p : patterns_) {
    if (p.bytes == bytes) return;
  }
  bool whole_word = bytes.size() < kShortSecret;
  spaces_ = spaces_ || bytes.find(' ') != std::string::npos;
  patterns_.push_back(Pattern{.bytes = std::move(bytes), .whole_word = whole_word});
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
  const std::string_view t = std::string_view(text).substr(from);
  // The views a secret may hide in, each where it reads the text
  // otherwise. Form encoding differs from percent encoding in its spaces
  // alone, which only a secret with a space can hold.
  std::optional<DecodedText> once, twice, percent, form;
  auto decode = [](std::optional<DecodedText>& view, std::string_view from_text,
                   DecodedText::Kind kind, const DecodedText* parent) {
    view = DecodedText::Decode(from_text, kind, parent);
    if (!view->decoded_any()) view.reset();
  };
  const bool decodable = t.size() <= DecodedText::kMaxText;
  if (decodable && t.find('\\') != std::string_view::npos) {
    decode(once, t, DecodedText::Kind::kEscapes, nullptr);
    if (once && once->text().find('\\') != std::string::npos) {
      decode(twice, once->text(), DecodedText::Kind::kEscapes, &*once);
    }
  }
  if (t.find('%') != std::string_view::npos)
    decode(percent, t, DecodedText::Kind::kPercent, nullptr);
  if (decodable && spaces_ && t.find('+') != std::string_view::npos) {
    form = DecodedText::Decode(t, DecodedText::Kind::kForm);
  }
  Views views;
  for (const auto* v : {&once, &twice, &percent, &form}) {
    if (v->has_value()) views.push_back(&**v);
  }

  // The marks of short forms apart: in JSON they take strings only, so that
  // a password "1" leaves the number 1 alone.
  std::vector<ByteRange> marks[2];
  auto search = [&](std::string_view view, const DecodedText* decoded) {
    for (const Pattern& p : patterns_) {
      if (p.bytes.size() > view.size()) continue;
      std::vector<ByteRange>& found = marks[p.whole_word ? 1 : 0];
      std::boyer_moore_horspool_searcher searcher(p.bytes.begin(), p.bytes.end());
      for (auto next = view.begin();;) {
        auto first = searcher(next, view.end()).first;
        if (first == view.end()) break;
        next = first + 1;
        auto at = static_cast<std::size_t>(first - view.begin());
        std::size_t end = at + p.bytes.size();
        if (p.whole_word && !StandsAlone(view, at, end)) continue;
        ByteRange r = decoded != nullptr ? decoded->Source(at, end) : ByteRange{at, end};
        // A short form that a decoded view reads otherwise is no word of
        // the text: the quote of \" is no quote standing alone.
        if (p.whole_word && CutsAnEscape(r, views)) continue;
        // Occurrences of one form are found in order, so that overlapping
        // ones join at once and a run of them costs one entry.
        if (!found.empty() && found.back().first <= r.first && r.first <= found.back().second) {
          found.back().second = std::max(found.back().second, r.second);
        } else {
          found.push_back(r);
        }
      }
    }
  };
  search(t, nullptr);
  for (const DecodedText* v : views) search(v->text(), v);
  lock.unlock();
  if (marks[0].empty() && marks[1].empty()) return;

  for (auto& m : marks) {
    Join(m);
    TakeWhole(m, views, t);
  }
  auto json = FindJSONPart(t, [&marks](const JSONSpan& span) {
    return Overlaps(span, marks[0]) || Overlaps(span, marks[1]);
  });
  std::vector<Replacement> replacements;
  for (int i = 0; i < 2; ++i) AddReplacements(marks[i], i == 0, json, t.size(), replacements);
  JoinReplacements(replacements);
  if (replacements.empty()) return;
  std::string out(text, 0, from);
  out.reserve(text.size());
  std::size_t pos = 0;
  for (const Replacement& r : replacements) {
    out.append(t.substr(pos, r.begin - pos));
    if (r.quoted) out += '"';
    out.append(kMask);
    if (r.quoted) out += '"';
    pos = r.end;
  }
  out.append(t.substr(pos));
  text = std::move(out);
}

void RegisterSecret(std::string_view secret) { RunSecrets().Add(secret); }

void RegisterLogin(std::string_view username, std::string_view password) {
  RunSecrets().AddLogin(username, password);
}

std::string Redact(std::string text) {
  RunSecrets().Apply(text);
  return text;
}

void RedactInPlace(std::string& text, std::size_t from) { RunSecrets().Apply(text, from); }

}  // namespace base
