// Base64: three bytes to four digits, the last group padded when asked.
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

}  // namespace base
