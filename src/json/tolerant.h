// The second JSON reader, for valid texts that simdjson refuses: numbers
// beyond 64 bits or the double range, lone surrogate escapes, bytes that are
// not UTF-8 inside strings, and nesting deeper than 1,024 levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json::tolerant {

// The deepest nesting of arrays and objects that a text may have.
inline constexpr std::size_t kMaxDepth = 10000;

// Why a text is not JSON, as Go's decoder tells it, which reads the text
// byte by byte and reports the first byte that no JSON text can have there:
// kUnexpectedEnd when every byte could start a JSON text but the text ends
// inside a value (more bytes could have completed it), kMalformed or
// kBadNumber for a byte that no JSON text can have where it stands, kTooDeep
// for a bracket that opens more than kMaxDepth levels.
enum class Problem { kMalformed, kUnexpectedEnd, kBadNumber, kTooDeep, kTooLarge };

enum class NodeKind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

// One value of the tree. The nodes of a text are kept in document order; an
// object's members are a key node followed by the value's nodes.
struct Node {
  NodeKind kind = NodeKind::kNull;
  bool truth = false;       // kBool: the value; kString: the text had to be decoded
  std::uint32_t begin = 0;  // the value's text: source[begin, end)
  std::uint32_t end = 0;
  std::uint32_t a = 0;  // kString: where its text starts; containers: the node after it
  std::uint32_t b = 0;  // kString: the text's size; containers: elements or members
};

// The parsed form of one text; the text is copied in, so that the tree does
// not depend on the caller's buffer.
class Tree {
 public:
  // Reads text as Go's encoding/json reads it; on success the root is node 0.
  std::optional<Problem> Parse(std::string_view text);

  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  // The index of the node that follows i and everything inside it.
  std::uint32_t Next(std::uint32_t i) const {
    const Node& n = nodes_[i];
    return n.kind == NodeKind::kArray || n.kind == NodeKind::kObject ? n.a : i + 1;
  }
  // A string's decoded text: invalid UTF-8 and lone surrogates are U+FFFD.
  std::string_view String(const Node& n) const {
    return std::string_view(n.truth ? decoded_ : source_).substr(n.a, n.b);
  }
  // The value as it was written.
  std::string_view Source(const Node& n) const {
    return std::string_view(source_).substr(n.begin, n.end - n.begin);
  }

 private:
  std::optional<Problem> ParseString(std::size_t& pos);
  std::optional<Problem> ParseNumber(std::size_t& pos);
  std::uint32_t Add(NodeKind kind, std::size_t begin);

  std::string source_;
  std::string decoded_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> open_;  // the containers not yet closed
};

// A number literal as an integer, when it is written as one and fits.
std::optional<std::int64_t> LiteralInt64(std::string_view literal);
std::optional<std::uint64_t> LiteralUint64(std::string_view literal);
// A number literal as the nearest double; beyond the double range it is
// infinite, as no JSON number can be otherwise.
double LiteralDouble(std::string_view literal);

}  // namespace json::tolerant
