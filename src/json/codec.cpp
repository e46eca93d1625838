// The non-template parts of the record codec: error texts, text storage.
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

}  // namespace detail
}  // namespace json
