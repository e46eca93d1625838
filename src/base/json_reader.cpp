// The JSON reader on simdjson's DOM parser, which validates the whole text.
#include "base/json_reader.h"

#include <simdjson.h>

#include <cstring>

#include "base/json_writer.h"

namespace base::json {
namespace {

namespace dom = simdjson::dom;

// Assign copies an element byte for byte into a Value, so a simdjson whose element grows past this
// bound stops the build here.
static_assert(sizeof(dom::element) <= 16);
// The memcpy in Assign is defined only for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<dom::element>);

// Reads the raw bytes as the element that Assign put there, so it may be called only after Assign.
// A simdjson element merely points into its parser's document, and dies with it.
const dom::element& Element(const unsigned char* storage) {
  return *reinterpret_cast<const dom::element*>(storage);
}

// Integers and doubles fold into one kind; the getters below ask e.type() again to tell them
// apart.
Kind KindOf(const dom::element& e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: return Kind::kArray;
    case dom::element_type::OBJECT: return Kind::kObject;
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: return Kind::kNumber;
    case dom::element_type::STRING: return Kind::kString;
    case dom::element_type::BOOL: return Kind::kBool;
    case dom::element_type::NULL_VALUE: return Kind::kNull;
  }
  // Only a type that no case names gets here; without it the function would run off its end.
  return Kind::kNull;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Turns simdjson's codes into fixed messages. Parse also asks for the EMPTY one itself, when a
// text is nothing but white space.
Error ParseError(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY:
      return Error("unexpected end of JSON input");
    case simdjson::UTF8_ERROR:
      return Error("invalid JSON: the text is not valid UTF-8");
    case simdjson::DEPTH_ERROR:
      return Error("invalid JSON: nested too deeply");
    case simdjson::NUMBER_ERROR:
      return Error("invalid JSON: a number is malformed or out of range");
    case simdjson::UNCLOSED_STRING:
      return Error("invalid JSON: a string is not closed");
    default:
      return Error("invalid JSON: malformed text");
  }
}

// simdjson writes the element anew from its parsed form: white space of the source is gone, and
// numbers are printed from their values.
void AppendMinified(std::string& out, const dom::element& e) {
  out += simdjson::minify(e);
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

// element must point to a dom::element. Its bytes are copied, so it may be a local that dies after
// the call, as in ForEachElement.
void Value::Assign(const void* element) {
  std::memcpy(element_, element, sizeof(dom::element));
  kind_ = KindOf(Element(element_));
}


// value_unsafe skips the type check, so the caller must know that the kind is kString. The view
// points into the parser's own buffer and ends with the parsed document.
std::string_view Value::GetString() const { return Element(element_).get_string().value_unsafe(); }
bool Value::GetBool() const { return Element(element_).get_bool().value_unsafe(); }

// For numbers only. Integers above 2^53 in size may round: 9007199254740993 becomes
// 9007199254740992.
double Value::GetDouble() const {
  const auto& e = Element(element_);
  switch (e.type()) {
    case dom::element_type::INT64: return static_cast<double>(e.get_int64().value_unsafe());
    case dom::element_type::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
    default: return e.get_double().value_unsafe();
  }
}

// simdjson uses UINT64 only for integers above the int64 range, so these give nullopt, as does a
// double such as 1.0.
std::optional<std::int64_t> Value::GetInt64() const {
  const auto& e = Element(element_);
  if (e.type() == dom::element_type::INT64) return e.get_int64().value_unsafe();
  return std::nullopt;
}

// A small positive number such as 5 arrives as INT64, hence the second test; -1 and doubles give
// nullopt.
std::optional<std::uint64_t> Value::GetUint64() const {
  const auto& e = Element(element_);
  if (e.type() == dom::element_type::UINT64) return e.get_uint64().value_unsafe();
  if (e.type() == dom::element_type::INT64 && e.get_int64().value_unsafe() >= 0) {
    return static_cast<std::uint64_t>(e.get_int64().value_unsafe());
  }
  return std::nullopt;
}

// The text comes from the value, not from the source: 1e2 is a double and gives 100, and 1.0 gives
// 1.
std::string Value::NumberText() const {
  const auto& e = Element(element_);
  if (e.type() == dom::element_type::INT64) return std::to_string(e.get_int64().value_unsafe());
  if (e.type() == dom::element_type::UINT64) return std::to_string(e.get_uint64().value_unsafe());
  Writer w;
  w.Float(e.get_double().value_unsafe());
  return w.Take();
}

std::string Value::ToJson() const {
  std::string out;
  AppendMinified(out, Element(element_));
  return out;
}

// The value must be an object. Members come in source order, duplicate keys included. The Value
// passed to f lives on this loop's stack, so f must not keep a reference to it.
void Value::ForEachMember(FunctionRef<void(std::string_view, const Value&)> f) const {
  auto object = Element(element_).get_object().value_unsafe();
  for (auto field : object) {
    Value v;
    v.Assign(&field.value);
    f(field.key, v);
  }
}

void Value::ForEachElement(FunctionRef<void(const Value&)> f) const {
  auto array = Element(element_).get_array().value_unsafe();
  for (dom::element item : array) {
    Value v;
    v.Assign(&item);
    f(v);
  }
}

// The value must be an array. simdjson's stored count saturates at 0xFFFFFF, so a longer array
// reports 16777215.
std::size_t Value::ElementCount() const {
  return Element(element_).get_array().value_unsafe().size();
}

struct Parser::Impl {
  dom::parser parser;
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying impl_ needs the complete Impl.
Parser::~Parser() = default;

// The Value reads the parser's buffers, so the next Parse on the same Parser invalidates it, along
// with the string views taken from it.
Result<Value> Parser::Parse(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  if (start == text.size()) return Fail(ParseError(simdjson::EMPTY));
  dom::element root;
  // Accepts exactly one value with white space around it; NextParsed relies on more text after the
  // value being an error. The text needs no padding, as simdjson copies it where necessary.
  auto code = impl_->parser.parse(text.data(), text.size()).get(root);
  if (code != simdjson::SUCCESS) return Fail(ParseError(code));
  Value v;
  v.Assign(&root);
  return v;
}

// Gives the offset just past the value that starts at or after pos, or nullopt when the text ends
// first. It only finds the end and leaves the grammar to the parser: both bracket kinds share one
// depth, so "[}" ends at 2. In {"a":"}"} 1 the brace inside the string is jumped over and the
// result is 9.
std::optional<std::size_t> FindValueEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  if (pos >= text.size()) return std::nullopt;
  char c = text[pos];
  if (c == '"' || c == '{' || c == '[') {
    std::size_t depth = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
      char ch = text[i];
      if (ch == '"') {
        // Jump from quote to quote (most of a record is string bytes); a
        // quote ends the string when an even run of backslashes precedes it.
        std::size_t from = i + 1;
        for (;;) {
          const void* q = std::memchr(text.data() + from, '"', text.size() - from);
          if (q == nullptr) return std::nullopt;
          std::size_t at = static_cast<const char*>(q) - text.data();
          std::size_t run = at;
          while (run > from && text[run - 1] == '\\') --run;
          // In "a\"b" one backslash precedes the second quote, an odd run, so the search goes on
          // behind it. In "a\\" the run is two and the quote closes the string.
          if ((at - run) % 2 == 0) {
            i = at;
            break;
          }
          from = at + 1;
        }
        if (depth == 0) return i + 1;
      } else if (ch == '{' || ch == '[') {
        ++depth;
      } else if (ch == '}' || ch == ']') {
        if (depth == 0 || --depth == 0) return i + 1;
      }
    }
    return std::nullopt;
  }
  // A number or literal runs to white space or punctuation: "12,3" ends at 2. strchr also matches
  // its terminator, so a NUL byte stops the run too.
  std::size_t i = pos;
  while (i < text.size() && !IsSpace(text[i]) && !std::strchr("{}[],:\"", text[i])) ++i;
  // A stray ',' or '}' yields one byte, so that the parser gets something to refuse.
  return i == pos ? pos + 1 : i;
}

// An empty optional means the end of the text. On an error pos_ stays at the bad value, so a
// further call fails the same way. The parsed Value lasts only until the next call, which reuses
// parser_.
Result<std::optional<SplitValue>> ValueSplitter::NextParsed() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  if (pos_ >= text_.size()) return std::optional<SplitValue>();
  // Most answers hold one value per line. A line break never stands inside a
  // JSON string, so when the rest of the line parses as one value, that is
  // the value; anything else (several values on a line, a value over many
  // lines, a syntax error) takes the scan below, which finds the right end
  // or the right error.
  if (const void* nl = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_)) {
    std::size_t end = static_cast<const char*>(nl) - text_.data();
    while (end > pos_ && IsSpace(text_[end - 1])) --end;
    auto line = text_.substr(pos_, end - pos_);
    // A failure here is not reported: for "1 2" the line fails as one value, and the scan below
    // then takes "1" alone.
    if (auto parsed = parser_.Parse(line)) {
      pos_ = end;
      return std::optional<SplitValue>(SplitValue{line, *parsed});
    }
  }
  auto end = FindValueEnd(text_, pos_);
  if (!end) return Fail("unexpected EOF");
  auto raw = text_.substr(pos_, *end - pos_);
  auto parsed = parser_.Parse(raw);
  if (!parsed) return Fail(parsed.error());
  pos_ = *end;
  return std::optional<SplitValue>(SplitValue{raw, *parsed});
}

// Still parses each value, so syntax errors show up here as well.
Result<std::optional<std::string_view>> ValueSplitter::Next() {
  auto next = NextParsed();
  if (!next) return Fail(next.error());
  if (!*next) return std::optional<std::string_view>();
  return std::optional<std::string_view>((*next)->raw);
}

}  // namespace base::json
