// The non-template parts of the record codec: error texts, text storage.
#include "json/codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace json {

bool DecodeState::Mismatch(Kind got, std::string_view expected) {
  return Mismatch(KindName(got), expected);
}

bool DecodeState::Mismatch(std::string_view got, std::string_view expected) {
  std::string text = "json: cannot unmarshal ";
  text += got;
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

bool ReadByteArray(const Value& v, Bytes& out, DecodeState& st) {
  // Go takes a number for a uint8 only as it is written: digits alone (not
  // 1.0, 1e0 or -0). The tape holds numbers as values, so their text is read
  // from the array's own, in step with its elements: numbers and nulls hold
  // no comma, and the first element of another kind ends the reading.
  const std::string text = v.ToJson();
  std::size_t pos = 1;  // past '['
  std::string bytes;
  bytes.reserve(v.ElementCount());
  bool good = true;
  v.ForEachElement([&](const Value& item) {
    if (!good) return;
    std::size_t end = text.find_first_of(",]", pos);
    std::string_view literal = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (item.kind() == Kind::kNull) {
      bytes += '\0';
      return;
    }
    if (item.kind() != Kind::kNumber) {
      good = st.Mismatch(item.kind(), "uint8");
      return;
    }
    unsigned n = 0;
    auto [at, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
    if (literal.empty() || literal[0] == '-' || ec != std::errc() ||
        at != literal.data() + literal.size() || n > 255) {
      good = st.Mismatch("number " + std::string(literal), "uint8");
      return;
    }
    bytes += static_cast<char>(n);
  });
  if (good && !st.check_only()) out.data = std::move(bytes);
  return good;
}

void StoreString(std::string& out, std::string_view text) {
  // The size is text's own, as GCC 12 hands the operation the grown
  // capacity.
  out.resize_and_overwrite(text.size(), [&](char* p, std::size_t) {
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return text.size();
  });
}

}  // namespace detail
}  // namespace json
