// Where the values of a JSON text lie: the contents of its strings and the
// text of its numbers, true, false and null, found by one pass that checks
// the grammar. The masking of secrets uses it to change a JSON text only
// where it stays JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/function_ref.h"

namespace base {

struct JSONSpan {
  std::size_t begin, end;  // half-open, in the text
  // A string's content, between its quotes; otherwise a number or literal.
  bool string;
};

// The spans of text, in order, when text is one JSON value with only white
// space around it; nullopt when it is not. Strings may hold any byte from
// 0x20 on (invalid UTF-8 too, as the tolerant reader takes it), nesting has
// no limit.
std::optional<std::vector<JSONSpan>> JSONValueSpans(std::string_view text);
// The same with only the spans that keep takes, so that a caller that needs
// a few of a large text's spans does not hold them all.
std::optional<std::vector<JSONSpan>> JSONValueSpans(std::string_view text,
                                                    FunctionRef<bool(const JSONSpan&)> keep);

}  // namespace base
