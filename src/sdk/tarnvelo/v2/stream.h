// Helpers that the two stream decoders share (not part of the client's
// interface).
#pragma once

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

}  // namespace tarnvelo::v2::internal
