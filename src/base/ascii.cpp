// ASCII case folding and trimming.
#include "base/ascii.h"

#include <algorithm>

namespace base {

// Folds, compares and trims text byte by byte, changing only the letters A to Z. The trimming
// functions return views into the caller's text, which must outlive them.
std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerASCII(c);
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b,
                            [](char x, char y) { return ToLowerASCII(x) == ToLowerASCII(y); });
}

bool HasPrefixFoldASCII(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view s, std::string_view set) {
  auto start = s.find_first_not_of(set);
  // Nothing but set bytes, or empty: the result is an empty view at the end of s.
  if (start == std::string_view::npos) return s.substr(s.size());
  return TrimRight(s.substr(start), set);
}

std::string_view TrimRight(std::string_view s, std::string_view set) {
  auto last = s.find_last_not_of(set);
  return s.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

}  // namespace base
