// The tape's letters held to simdjson's element types, and the walks over
// the tape that are not inlined: a text's values found in step with it.
#include <simdjson.h>

#include "json/reader.h"
#include "json/value_end.h"

namespace json::internal::tape {
namespace {

namespace dom = simdjson::dom;

// The tape's letters, as simdjson's element types name them (false is its
// own letter on the tape).
static_assert(static_cast<char>(dom::element_type::ARRAY) == kArray);
static_assert(static_cast<char>(dom::element_type::OBJECT) == kObject);
static_assert(static_cast<char>(dom::element_type::INT64) == kInt64);
static_assert(static_cast<char>(dom::element_type::UINT64) == kUint64);
static_assert(static_cast<char>(dom::element_type::DOUBLE) == kDouble);
static_assert(static_cast<char>(dom::element_type::STRING) == kString);
static_assert(static_cast<char>(dom::element_type::BOOL) == kTrue);
static_assert(static_cast<char>(dom::element_type::NULL_VALUE) == kNull);

// The length of the token or value at the start of text (not white space).
std::size_t ValueLength(std::string_view text) {
  ValueEndScanner scan;
  std::size_t n = scan.Scan(text);
  // A number that ends the text goes on as far as the scan can tell.
  return n == ValueEndScanner::kNotYet ? text.size() : n;
}

}  // namespace

std::size_t ElementCount(const std::uint64_t* words, std::uint32_t index) {
  auto count = static_cast<std::uint32_t>(words[index] >> 32) & kCountSaturated;
  if (count < kCountSaturated) return count;
  std::size_t n = 0;
  for (std::uint32_t i = index + 1; i < ClosingIndex(words, index); ++n) {
    i = After(words, i, KindAt(words, i));
  }
  return n;
}

// The text's tokens are read in step with the tape's words (an object or
// array that does not hold index is passed over whole), so that each one is
// found where simdjson found it.
std::string_view SourceText(std::string_view text, const std::uint64_t* words,
                            std::uint32_t index) {
  std::size_t pos = 0;
  std::uint32_t at = 1;  // the root value's word
  for (;;) {
    while (pos < text.size() && (IsSpace(text[pos]) || text[pos] == ',' || text[pos] == ':')) {
      ++pos;
    }
    std::string_view rest = text.substr(pos);
    if (at == index) return rest.substr(0, ValueLength(rest));
    char letter = Letter(words[at]);
    if (letter == kObject || letter == kArray) {
      auto after = static_cast<std::uint32_t>(words[at]);
      if (index >= after) {
        pos += ValueLength(rest);
        at = after;
      } else {
        ++pos;
        ++at;
      }
    } else if (letter == '}' || letter == ']') {
      ++pos;
      ++at;
    } else {
      // A key or a scalar; a number has a second word.
      pos += ValueLength(rest);
      at += (letter == kInt64 || letter == kUint64 || letter == kDouble) ? 2 : 1;
    }
  }
}

}  // namespace json::internal::tape
