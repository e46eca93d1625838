// UTF-8 and case mapping on top of utf8proc's character tables.
#include "base/unicode.h"

#include <utf8proc.h>

namespace base {

// Decodes and encodes UTF-8 strictly, and builds lower-casing and caseless comparison on top, one
// code point at a time. Malformed input never stops a caller: decoding yields kRuneError with size
// 1, so loops that advance by the size always progress and retry at the next byte. ASCII is mapped
// by arithmetic, while utf8proc's tables serve the rest.
DecodedRune DecodeRune(std::string_view s, std::size_t pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t rune;
  // These bounds apply to the first continuation byte only. Narrowing them for E0 and F0 rejects
  // overlong forms, and for F4 keeps the result at or below U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  // The last continuation byte sits at pos + need, so that index must be inside s: C3 alone at the
  // end has need 1 and is an error.
  if (pos + need >= s.size()) return {kRuneError, 1};
  for (std::size_t i = 1; i <= need; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if (b < lo || b > hi) return {kRuneError, 1};
    // Later bytes take the full range again. E2 82 AC builds 0x2, 0x82, then 0x20AC.
    lo = 0x80, hi = 0xBF;
    rune = (rune << 6) | (b & 0x3F);
  }
  return {rune, need + 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

namespace {

char32_t LowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r)));
}

// One rune of each class of runes that are equal under simple case
// folding, as Go's bytes.EqualFold compares them. upper(lower(r)) names the
// class of every rune but the two Turkic i's: dotless i (U+0131) and capital
// I with a dot (U+0130) fold to i only under the Turkic rules, so each is a
// class of its own. The only runes beyond ASCII that then fold to an ASCII
// letter are the long s (U+017F, to s) and the Kelvin sign (U+212A, to k).
char32_t FoldRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - ('a' - 'A') : r;
  if (r == 0x130 || r == 0x131) return r;
  return static_cast<char32_t>(
      utf8proc_toupper(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))));
}

}  // namespace

std::string ToLower(std::string_view s) {
  std::string out;
  // Only a starting size: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    AppendRune(out, LowerRune(r));
    i += n;
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {  // the common case: keys are ASCII
      if (FoldRune(ca) != FoldRune(cb)) return false;
      ++i, ++j;
      continue;
    }
    // The two sides may differ in length: U+212A (three bytes) folds to 'K' and so matches a
    // one-byte "k".
    auto ra = DecodeRune(a, i);
    auto rb = DecodeRune(b, j);
    if (FoldRune(ra.rune) != FoldRune(rb.rune)) return false;
    i += ra.size;
    j += rb.size;
  }
  return i == a.size() && j == b.size();
}

}  // namespace base
