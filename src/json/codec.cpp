// The non-template parts of the record codec: error texts and base64.
#include "json/codec.h"

#include <algorithm>
#include <cstring>

namespace json {

bool DecodeState::Mismatch(Kind got, std::string_view expected) {
  std::string text = "json: cannot unmarshal ";
  text += KindName(got);
  if (depth_ == 0) {
    text += " into a value";
  } else {
    text += " into field ";
    for (std::size_t i = 0; i < std::min(depth_, kMaxPath); ++i) {
      if (i) text += '.';
      text += path_[i];
    }
  }
  text += " of type ";
  text += expected;
  return Invalid(std::move(text));
}

bool DecodeState::Invalid(std::string text) {
  if (!error_) error_ = base::Error(std::move(text));
  return false;
}

namespace detail {

bool FloatOutOfRange(const Value& v, DecodeState& st) {
  return st.Invalid("json: cannot unmarshal number " + v.NumberText() + " into a float field");
}

void StoreString(std::string& out, std::string_view text) {
  // The size is text's own, as GCC 12 hands the operation the grown
  // capacity.
  out.resize_and_overwrite(text.size(), [&](char* p, std::size_t) {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return text.size();
  });
}

base::Result<std::string> DecodeBase64(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  auto illegal = [](std::size_t at) {
    return base::Fail("illegal base64 data at input byte " + std::to_string(at));
  };
  // Go's decoder skips line breaks.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r') clean += c;
  }
  if (clean.size() % 4 != 0) return illegal(clean.size() - clean.size() % 4);
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    int d[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + k];
      if (c == '=' && i + 4 == clean.size() && k >= 2) {
        if (k == 2 && clean[i + 3] != '=') return illegal(i + 2);
        d[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return illegal(i + k);
      d[k] = digit(c);
      if (d[k] < 0) return illegal(i + k);
    }
    unsigned v = d[0] << 18 | d[1] << 12 | d[2] << 6 | d[3];
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace detail
}  // namespace json
