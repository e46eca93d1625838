// The %q quoter. Its output is a double-quoted literal of printable text and
// escapes only, and reading the literal back gives the input byte for byte,
// valid UTF-8 or not.
#include <optional>
#include <string>

#include "base/quote.h"
#include "fuzz_check.h"
#include "utf8_oracle.h"

namespace {

// Gives -1 for a character that is no hex digit, so a caller must test the sign before using the
// value as a digit.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly n digits from s[at], most significant first: "4f" gives 4 * 16 + 15 = 79. Callers
// ask for at most 8, which just fill 32 bits.
std::optional<unsigned> HexDigits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    int h = Hex(s[at + k]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(h);
  }
  return v;
}

// Reads a double-quoted literal with the escapes that the quoter uses.
std::optional<std::string> Unquote(std::string_view q) {
  // The size test comes first because a lone quote would otherwise count as both the opening and
  // the closing one.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size();) {
    char c = q[i];
    // A bare quote inside would have ended the literal early.
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // The literal "\" leaves a lone backslash here, with no escape letter to read.
    if (i + 1 >= q.size()) return std::nullopt;
    char e = q[i + 1];
    i += 2;
    // Each one-letter escape continues the for loop, i being already past it; only the default
    // case reaches the hex code below.
    switch (e) {
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case '\\':
        out += '\\';
        continue;
      case '"':
        out += '"';
        continue;
      default:
        break;
    }
    std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0) return std::nullopt;
    auto v = HexDigits(q, i, digits);
    if (!v) return std::nullopt;
    i += digits;
    if (e == 'x') {
      out += static_cast<char>(*v);
    } else {
      if (*v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return std::nullopt;
      fuzz::AppendUTF8(out, static_cast<char32_t>(*v));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Text(data, size);
  std::string quoted = base::Quote(input);
  FUZZ_CHECK(fuzz::IsValidUTF8(quoted));
  for (char c : quoted) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // range check.
    auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
  }
  auto back = Unquote(quoted);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == input);
  return 0;
}
