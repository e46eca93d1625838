// Base64: three bytes to four digits, the last group padded when asked, and
// back.
#include "base/base64.h"

#include <cstdint>

namespace base {

std::string EncodeBase64(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : bytes) {
    acc = acc << 8 | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[acc >> bits & 0x3F];
    }
  }
  if (bits > 0) out += alphabet[acc << (6 - bits) & 0x3F];
  while (pad && out.size() % 4 != 0) out += '=';
  return out;
}

namespace {

Error Illegal(std::size_t at) {
  return Error("illegal base64 data at input byte " + std::to_string(at));
}

// Whether the '=' at digits[at] may stand there in the standard form: in the
// last group of four, third or fourth, and a third one followed by another.
bool PaddingFits(std::string_view digits, std::size_t at) {
  std::size_t group = at - at % 4;
  if (group + 4 != digits.size() || at % 4 < 2) return false;
  return at % 4 == 3 || digits[at + 1] == '=';
}

}  // namespace

int Base64Digit(char c, Base64Form form) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (form == Base64Form::kAny && c == '-') return 62;
  if (form == Base64Form::kAny && c == '_') return 63;
  return -1;
}

Result<std::string> DecodeBase64(std::string_view text, Base64Form form) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r') digits += c;
  }
  const bool standard = form == Base64Form::kStandard;
  if (standard && digits.size() % 4 != 0) return Fail(Illegal(digits.size() - digits.size() % 4));
  std::string out;
  out.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padded = false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    char c = digits[i];
    if (c == '=' && (!standard || PaddingFits(digits, i))) {
      padded = true;
      continue;
    }
    int d = Base64Digit(c, form);
    if (d < 0 || padded) return Fail(Illegal(i));
    acc = (acc << 6 | static_cast<std::uint32_t>(d)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return out;
}

}  // namespace base
