// The JSON line reader on base's value splitter.
#include "sdk/internal/http/json_lines.h"

#include "base/json_reader.h"

namespace sdk::http {

base::Status ParseJSONLines(std::string_view body,
                            base::FunctionRef<base::Status(std::string_view raw)> handler) {
  base::json::ValueSplitter values(body);
  for (;;) {
    auto next = values.Next();
    if (!next) return base::Fail(base::Wrap("failed to decode JSON line", next.error()));
    if (!*next) return {};
    if (auto st = handler(**next); !st) return st;
  }
}

}  // namespace sdk::http
