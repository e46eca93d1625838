// A bound on how deeply a TOML text nests tables and arrays, checked before
// the text reaches the TOML parser, whose tree walks recurse once per level.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace config::detail {

inline constexpr std::size_t kMaxNesting = 256;

// Fails with the line of the first place that goes deeper than kMaxNesting,
// counting each part of a dotted key, each table header part and each
// inline table or array. It reads only the outline of the text; syntax is
// left to the parser.
base::Status CheckNesting(std::string_view text);

}  // namespace config::detail
