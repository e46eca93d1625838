// ASCII letter case and white space, for the protocol texts (schemes, host
// names, header names, methods) that are compared and trimmed byte by byte.
#pragma once

#include <string>
#include <string_view>

namespace base {

constexpr char ToLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ToUpperASCII(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// s with its ASCII letters lower-cased; every other byte as it is.
std::string ToLowerASCII(std::string_view s);

// Whether a and b are equal once their ASCII letters are lower-cased.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// Whether s starts with prefix, ASCII letters compared without case.
bool HasPrefixFoldASCII(std::string_view s, std::string_view prefix);

// The ASCII white space: space, tab, line feed, vertical tab, form feed and
// carriage return.
inline constexpr std::string_view kASCIISpace = " \t\n\v\f\r";

// s without its leading and trailing bytes that are in set.
std::string_view Trim(std::string_view s, std::string_view set = kASCIISpace);

// s without its trailing bytes that are in set.
std::string_view TrimRight(std::string_view s, std::string_view set = kASCIISpace);

}  // namespace base
