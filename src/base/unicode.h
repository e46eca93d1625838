// UTF-8 decoding as Go does it, Unicode lower-casing and the case-insensitive
// key comparison shared by the JSON and TOML readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t size;  // 1 with kRuneError for a byte that is not valid UTF-8
};

// Decodes the rune at s[pos]; pos must be inside s.
DecodedRune DecodeRune(std::string_view s, std::size_t pos);
void AppendRune(std::string& out, char32_t rune);

// Lower-cases every rune by its simple Unicode mapping; bytes that are not
// valid UTF-8 become U+FFFD.
std::string ToLower(std::string_view s);

// True when a and b are equal under simple Unicode case folding, rune by
// rune, as Go's bytes.EqualFold finds them: ASCII letters in either case,
// the long s (U+017F) as s, the Kelvin sign (U+212A) as k, and any other
// rune only as a rune of its own folding class (never the Turkic dotless or
// dotted i as i).
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace base
