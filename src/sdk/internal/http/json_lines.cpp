// The JSON line reader on base's value splitter.
#include "sdk/internal/http/json_lines.h"

namespace sdk::http {

// Hands each value to the handler before asking for the next, so values ahead of a malformed one
// are already handled when its error returns; the raw-only form runs through the same loop.
base::Status ParseJSONValues(
    std::string_view body,
    base::FunctionRef<base::Status(std::string_view raw, const base::json::Value& value)> handler) {
  base::json::ValueSplitter values(body);
  for (;;) {
    auto next = values.NextParsed();
    if (!next) return base::Fail(base::Wrap("failed to decode JSON line", next.error()));
    // An empty result, unlike a failed one, marks the clean end.
    if (!*next) return {};
    if (auto st = handler((*next)->raw, (*next)->value); !st) return st;
  }
}

base::Status ParseJSONLines(std::string_view body,
                            base::FunctionRef<base::Status(std::string_view raw)> handler) {
  return ParseJSONValues(
      body, [&](std::string_view raw, const base::json::Value&) { return handler(raw); });
}

}  // namespace sdk::http
