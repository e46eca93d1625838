// Decoding escapes while noting, for every escape, which bytes it stood for.
#include "mask/decoded_text.h"

#include <algorithm>
#include <optional>

#include "base/base64.h"
#include "base/unicode.h"

namespace mask {
namespace {

using base::AppendRune;
using base::DecodeRune;
using base::kRuneError;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The n hexadecimal digits at s[at], or nullopt.
std::optional<char32_t> Hex(std::string_view s, std::size_t at, std::size_t n) {
  if (at > s.size() || s.size() - at < n) return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int d = HexDigit(s[at + i]);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<char32_t>(d);
  }
  return v;
}

bool IsSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

// Appends what the escape at s[at] (a backslash) stands for to out; the
// count of bytes it takes, 0 for a backslash that starts no escape.
std::size_t AppendEscape(std::string_view s, std::size_t at, std::string& out) {
  if (at + 1 >= s.size()) return 0;
  char c = s[at + 1];
  static constexpr std::string_view kSimple = "\"\"\\\\//a\ab\bf\fn\nr\rt\tv\v";
  for (std::size_t k = 0; k < kSimple.size(); k += 2) {
    if (kSimple[k] == c) {
      out += kSimple[k + 1];
      return 2;
    }
  }
  if (c == 'x') {
    auto v = Hex(s, at + 2, 2);
    if (!v) return 0;
    out += static_cast<char>(*v);
    return 4;
  }
  if (c == 'U') {
    auto v = Hex(s, at + 2, 8);
    if (!v || *v > 0x10FFFF || IsSurrogate(*v)) return 0;
    AppendRune(out, *v);
    return 10;
  }
  if (c != 'u') return 0;
  auto v = Hex(s, at + 2, 4);
  if (!v) return 0;
  std::size_t size = 6;
  char32_t rune = *v;
  if (rune >= 0xD800 && rune <= 0xDBFF && at + 7 < s.size() && s[at + 6] == '\\' &&
      s[at + 7] == 'u') {
    auto low = Hex(s, at + 8, 4);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      rune = 0x10000 + ((rune - 0xD800) << 10) + (*low - 0xDC00);
      size = 12;
    }
  }
  AppendRune(out, rune);  // a lone surrogate becomes U+FFFD
  return size;
}

// Appends the byte that %HH at s[at] stands for to out; 3, or 0 when no
// two hexadecimal digits follow.
std::size_t AppendPercent(std::string_view s, std::size_t at, std::string& out) {
  auto v = Hex(s, at + 1, 2);
  if (!v) return 0;
  out += static_cast<char>(*v);
  return 3;
}

// The value of a base64 digit of either alphabet, or -1.
int Base64Digit(char c) { return base::Base64Digit(c, base::Base64Form::kAny); }

// The size of the line break at s[i] ("\n" or "\r\n") when a digit
// follows it; else 0.
std::size_t BreakBeforeDigit(std::string_view s, std::size_t i) {
  std::size_t n = s.substr(i, 1) == "\n" ? 1 : s.substr(i, 2) == "\r\n" ? 2 : 0;
  return n > 0 && i + n < s.size() && Base64Digit(s[i + n]) >= 0 ? n : 0;
}

// Whether s is text: valid UTF-8 without control bytes but tabs and line
// breaks. What a platform encodes in base64 around a secret is (a JSON body,
// a header); a word that only looks like base64 decodes to bytes that are
// not.
bool IsText(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto [rune, size] = DecodeRune(s, i);
    if ((rune == kRuneError && size == 1) || rune == 0x7F ||
        (rune < 0x20 && rune != '\t' && rune != '\n' && rune != '\r')) {
      return false;
    }
    i += size;
  }
  return true;
}

}  // namespace

DecodedText DecodedText::DecodeBase64(std::string_view text) {
  DecodedText d;
  d.kind_ = Kind::kBase64;
  d.text_.reserve(text.size());
  std::size_t digits = 0;  // over all runs
  for (std::size_t i = 0; i < text.size();) {
    if (Base64Digit(text[i]) < 0 || (i > 0 && Base64Digit(text[i - 1]) >= 0)) {
      d.text_ += text[i++];
      continue;
    }
    // The run's lines, kept only when it is long enough.
    const std::size_t lines_before = d.lines_.size();
    d.lines_.push_back(Line{static_cast<std::uint32_t>(digits), static_cast<std::uint32_t>(i)});
    std::size_t end = i, count = 0;
    for (;;) {
      for (; end < text.size() && Base64Digit(text[end]) >= 0; ++end) ++count;
      std::size_t line_break = BreakBeforeDigit(text, end);
      if (line_break == 0) break;
      end += line_break;
      d.lines_.push_back(
          Line{static_cast<std::uint32_t>(digits + count), static_cast<std::uint32_t>(end)});
    }
    if (count < kMinBase64) {
      d.lines_.resize(lines_before);
      d.text_.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    const std::size_t at = d.text_.size();
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t k = i; k < end; ++k) {
      int v = Base64Digit(text[k]);
      if (v < 0) continue;  // a line break
      bits = (bits << 6 | static_cast<std::uint32_t>(v)) & 0xFFFF;
      held += 6;
      if (held >= 8) {
        held -= 8;
        d.text_ += static_cast<char>(bits >> held & 0xFF);
      }
    }
    if (!IsText(std::string_view(d.text_).substr(at))) {
      d.text_.resize(at);
      d.lines_.resize(lines_before);
      d.text_.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    for (int pad = 0; pad < 2 && end < text.size() && text[end] == '='; ++pad) ++end;
    d.pieces_.push_back(Piece{.at = static_cast<std::uint32_t>(at),
                              .size = static_cast<std::uint32_t>(d.text_.size() - at),
                              .src = static_cast<std::uint32_t>(i),
                              .src_size = static_cast<std::uint32_t>(end - i)});
    d.first_digits_.push_back(static_cast<std::uint32_t>(digits));
    digits += count;
    i = end;
  }
  return d;
}

DecodedText DecodedText::Decode(std::string_view text, Kind kind, const DecodedText* parent) {
  if (kind == Kind::kBase64) {
    DecodedText d = DecodeBase64(text);
    d.parent_ = parent;
    return d;
  }
  DecodedText d;
  d.kind_ = kind;
  d.parent_ = parent;
  d.text_.reserve(text.size());
  // At most one piece for each escape's sign: no growing, no copy of a
  // large list while it grows.
  d.pieces_.reserve(static_cast<std::size_t>(
      std::count(text.begin(), text.end(), kind == Kind::kEscapes ? '\\' : '%')));
  // Where the next escape's sign and the next '+' (for kForm) are, found
  // again only once passed, so that each byte is looked at once.
  const char sign = kind == Kind::kEscapes ? '\\' : '%';
  std::size_t next_sign = text.find(sign);
  std::size_t next_plus = kind == Kind::kForm ? text.find('+') : std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    if (next_sign != std::string_view::npos && next_sign < i) next_sign = text.find(sign, i);
    if (next_plus != std::string_view::npos && next_plus < i) next_plus = text.find('+', i);
    // The bytes up to there stand for themselves.
    std::size_t next = std::min(next_sign, next_plus);
    if (next == std::string_view::npos) next = text.size();
    d.text_.append(text.substr(i, next - i));
    i = next;
    if (i == text.size()) break;
    if (text[i] == '+') {
      d.text_ += ' ';  // one byte for one: no piece needed
      ++i;
      continue;
    }
    const std::size_t at = d.text_.size();
    std::size_t taken =
        text[i] == '\\' ? AppendEscape(text, i, d.text_) : AppendPercent(text, i, d.text_);
    if (taken == 0) {
      d.text_ += text[i++];
      continue;
    }
    d.pieces_.push_back(Piece{.at = static_cast<std::uint32_t>(at),
                              .size = static_cast<std::uint32_t>(d.text_.size() - at),
                              .src = static_cast<std::uint32_t>(i),
                              .src_size = static_cast<std::uint32_t>(taken)});
    i += taken;
  }
  return d;
}

ByteRange DecodedText::OwnByte(std::size_t at) const {
  // The last piece that starts at or before at.
  auto next = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                               [](std::size_t pos, const Piece& p) { return pos < p.at; });
  if (next == pieces_.begin()) return {at, at + 1};
  const Piece& p = *std::prev(next);
  if (at < std::size_t{p.at} + p.size) return {p.src, std::size_t{p.src} + p.src_size};
  std::size_t src = std::size_t{p.src} + p.src_size + (at - p.at - p.size);
  return {src, src + 1};
}

const DecodedText::Piece* DecodedText::RunHolding(std::size_t at) const {
  auto next = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                               [](std::size_t pos, const Piece& p) { return pos < p.at; });
  if (next == pieces_.begin()) return nullptr;
  const Piece& p = *std::prev(next);
  return at < std::size_t{p.at} + p.size ? &p : nullptr;
}

std::size_t DecodedText::DigitSource(std::size_t digit) const {
  auto next = std::upper_bound(lines_.begin(), lines_.end(), digit,
                               [](std::size_t d, const Line& l) { return d < l.digit; });
  const Line& line = *std::prev(next);
  return line.src + (digit - line.digit);
}

ByteRange DecodedText::OwnRange(std::size_t begin, std::size_t end) const {
  if (kind_ != Kind::kBase64) return {OwnByte(begin).first, OwnByte(end - 1).second};
  // Byte k of a run holds the bits [8k, 8k + 8) of its digits, digit j the
  // bits [6j, 6j + 6).
  ByteRange own{OwnByte(begin).first, OwnByte(end - 1).second};
  if (const Piece* p = RunHolding(begin)) {
    std::size_t k = begin - p->at;
    std::size_t first = first_digits_[static_cast<std::size_t>(p - pieces_.data())];
    own.first = k == 0 ? std::size_t{p->src} : DigitSource(first + (8 * k + 5) / 6);
  }
  if (const Piece* p = RunHolding(end - 1)) {
    std::size_t k = end - p->at;
    std::size_t first = first_digits_[static_cast<std::size_t>(p - pieces_.data())];
    std::size_t digits = 8 * k / 6;
    own.second = k == p->size  ? std::size_t{p->src} + p->src_size
                 : digits == 0 ? std::size_t{p->src}
                               : DigitSource(first + digits - 1) + 1;
  }
  return own;
}

ByteRange DecodedText::Source(std::size_t begin, std::size_t end) const {
  ByteRange own = OwnRange(begin, end);
  if (own.first >= own.second) return {0, 0};
  return parent_ != nullptr ? parent_->Source(own.first, own.second) : own;
}

bool DecodedText::FromBase64() const {
  for (const DecodedText* v = this; v != nullptr; v = v->parent_) {
    if (v->kind_ == Kind::kBase64) return true;
  }
  return false;
}

std::vector<ByteRange> DecodedText::EscapeSources() const {
  std::vector<ByteRange> sources;
  if (FromBase64()) return sources;
  sources.reserve(pieces_.size());
  for (const Piece& p : pieces_) {
    ByteRange own{p.src, std::size_t{p.src} + p.src_size};
    sources.push_back(parent_ != nullptr ? parent_->Source(own.first, own.second) : own);
  }
  return sources;
}

}  // namespace mask
