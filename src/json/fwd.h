// Forward declarations of the JSON reader and writer types, for headers that
// declare JSON hooks of their own types without pulling in the codec.
#pragma once

namespace json {
class Writer;
class Value;
class DecodeState;
}  // namespace json
