// Helpers that the two stream decoders share (not part of the client's
// interface).
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json_codec.h"

namespace tarnvelo::v2::internal {

// body decoded as one JSON array of T (null gives an empty list), or
// nullopt when it is anything else. Only a body that starts with '[' or 'n'
// can be one, so a body of JSON lines is not parsed whole for nothing.
template <class T>
std::optional<std::vector<T>> DecodeWholeArray(base::json::Parser& parser, std::string_view body) {
  auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (body[first] != '[' && body[first] != 'n')) {
    return std::nullopt;
  }
  std::vector<T> list;
  if (!base::json::Unmarshal(parser, body, list)) return std::nullopt;
  return list;
}

// Decodes parsed values as Unmarshal decodes text. It keeps its field-path
// bookkeeping from value to value, so that a stream of many small values
// does not allocate it anew for each.
class ValueDecoder {
 public:
  template <class T>
  base::Status Decode(const base::json::Value& value, T& out) {
    if (state_.error()) state_ = base::json::DecodeState{};
    base::json::ReadValue(value, out, state_);
    if (state_.error()) return base::Fail(*state_.error());
    return {};
  }

 private:
  base::json::DecodeState state_;
};

// Room for one record per line of body, but never more bytes of records
// than the body has, whatever the body holds.
template <class T>
void ReserveForLines(std::vector<T>& list, std::string_view body) {
  auto lines = static_cast<std::size_t>(std::ranges::count(body, '\n')) + 1;
  list.reserve(std::min(lines, body.size() / sizeof(T)));
}

}  // namespace tarnvelo::v2::internal
