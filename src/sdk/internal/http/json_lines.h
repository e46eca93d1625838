// Reading a body of JSON values that follow one another, one per line in
// practice, with any white space (or none) between them.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/function_ref.h"
#include "base/json_reader.h"

namespace sdk::http {

// Calls handler with the raw text of each value in turn. A handler error
// ends the reading and is returned unchanged; a value that is not valid
// JSON, or input that ends inside a value, gives "failed to decode JSON
// line: ..."; a clean end between values gives success.
base::Status ParseJSONLines(std::string_view body,
                            base::FunctionRef<base::Status(std::string_view raw)> handler);

// The same, handing over the value as parsed while it was checked, so that
// the handler need not parse it again. The value is valid during the call.
base::Status ParseJSONValues(
    std::string_view body,
    base::FunctionRef<base::Status(std::string_view raw, const base::json::Value& value)> handler);

}  // namespace sdk::http
