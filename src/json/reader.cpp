// The JSON reader on simdjson's DOM parser, which validates the whole text,
// with the tolerant reader taking the texts that simdjson refuses.
#include "json/reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/unicode.h"
#include "json/tolerant.h"
#include "json/value_end.h"
#include "json/writer.h"

namespace json {
namespace {

namespace dom = simdjson::dom;
namespace tape = internal::tape;

// A document that simdjson read and the text it read it from, which a
// value of simdjson's points to: Go keeps a raw value's text as written, and
// the tape holds strings decoded.
struct ReadDocument {
  const dom::document* doc = nullptr;
  std::string_view text;
};

const ReadDocument& ReadOf(const void* read) { return *static_cast<const ReadDocument*>(read); }

// The texts that simdjson refuses without asking the tolerant reader.
base::Error ParseError(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY:
      return ErrUnexpectedEnd();
    case simdjson::CAPACITY:
      return base::Error("invalid JSON: the text is too large");
    case simdjson::MEMALLOC:
      // Not the text's fault: the entry reports it as running out of memory.
      throw std::bad_alloc();
    default:
      return base::Error("invalid JSON: malformed text");
  }
}

base::Error ParseError(tolerant::Problem problem) {
  switch (problem) {
    case tolerant::Problem::kUnexpectedEnd:
      return ErrUnexpectedEnd();
    case tolerant::Problem::kBadNumber:
      return base::Error("invalid JSON: a number is malformed");
    case tolerant::Problem::kTooDeep:
      return base::Error("invalid JSON: nested too deeply");
    case tolerant::Problem::kTooLarge:
      return base::Error("invalid JSON: the text is too large");
    case tolerant::Problem::kMalformed:
      break;
  }
  return base::Error("invalid JSON: malformed text");
}

// Whether a text that simdjson refused may still be JSON that Go reads.
// Which code simdjson gives for a text is not fixed, so every refusal but
// these three goes to the tolerant reader, which then decides.
bool MayBeValid(simdjson::error_code code) {
  return code != simdjson::EMPTY && code != simdjson::MEMALLOC && code != simdjson::CAPACITY;
}

Kind KindOf(tolerant::NodeKind kind) {
  switch (kind) {
    case tolerant::NodeKind::kNull:
      return Kind::kNull;
    case tolerant::NodeKind::kBool:
      return Kind::kBool;
    case tolerant::NodeKind::kNumber:
      return Kind::kNumber;
    case tolerant::NodeKind::kString:
      return Kind::kString;
    case tolerant::NodeKind::kArray:
      return Kind::kArray;
    case tolerant::NodeKind::kObject:
      return Kind::kObject;
  }
  return Kind::kNull;
}

// The text without the white space between tokens, as Go compacts it: the
// strings and numbers stay as they were written.
std::string Compact(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false, escaped = false;
  for (char c : json) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (IsSpace(c)) {
      continue;
    } else if (c == '"') {
      in_string = true;
    }
    out += c;
  }
  return out;
}

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

}  // namespace

const base::Error& ErrUnexpectedEnd() {
  static const base::Error err("unexpected end of JSON input");
  return err;
}

const base::Error& ErrUnexpectedEOF() {
  static const base::Error err("unexpected EOF");
  return err;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

Value Value::Root(const void* read) {
  const dom::document* doc = ReadOf(read).doc;
  return Value(read, doc->tape.get(), doc->string_buf.get(), 1);
}

Value Value::Tolerant(const void* tree, std::uint32_t index) {
  Value v;
  v.doc_ = tree;
  v.index_ = index;
  v.kind_ = KindOf(static_cast<const tolerant::Tree*>(tree)->node(index).kind);
  v.tolerant_ = true;
  return v;
}

namespace {

const tolerant::Tree& TreeOf(const void* doc) { return *static_cast<const tolerant::Tree*>(doc); }

}  // namespace

std::string_view Value::TolerantString() const {
  const auto& tree = TreeOf(doc_);
  return tree.String(tree.node(index_));
}

bool Value::GetBool() const {
  assert(kind_ == Kind::kBool);
  if (tolerant_) [[unlikely]]
    return TreeOf(doc_).node(index_).truth;
  return tape::Letter(tape_[index_]) == tape::kTrue;
}

double Value::GetDouble() const {
  assert(kind_ == Kind::kNumber);
  if (tolerant_) [[unlikely]] {
    const auto& tree = TreeOf(doc_);
    return tolerant::LiteralDouble(tree.Source(tree.node(index_)));
  }
  switch (tape::Letter(tape_[index_])) {
    case tape::kInt64:
      return static_cast<double>(tape::NumberBits<std::int64_t>(tape_, index_));
    case tape::kUint64:
      return static_cast<double>(tape::NumberBits<std::uint64_t>(tape_, index_));
    default:
      return tape::NumberBits<double>(tape_, index_);
  }
}

std::optional<std::int64_t> Value::GetInt64() const {
  assert(kind_ == Kind::kNumber);
  if (tolerant_) [[unlikely]] {
    const auto& tree = TreeOf(doc_);
    return tolerant::LiteralInt64(tree.Source(tree.node(index_)));
  }
  if (tape::Letter(tape_[index_]) == tape::kInt64)
    return tape::NumberBits<std::int64_t>(tape_, index_);
  return std::nullopt;
}

std::optional<std::uint64_t> Value::GetUint64() const {
  assert(kind_ == Kind::kNumber);
  if (tolerant_) [[unlikely]] {
    const auto& tree = TreeOf(doc_);
    return tolerant::LiteralUint64(tree.Source(tree.node(index_)));
  }
  switch (tape::Letter(tape_[index_])) {
    case tape::kUint64:
      return tape::NumberBits<std::uint64_t>(tape_, index_);
    case tape::kInt64: {
      auto n = tape::NumberBits<std::int64_t>(tape_, index_);
      if (n >= 0) return static_cast<std::uint64_t>(n);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::string Value::NumberText() const {
  assert(kind_ == Kind::kNumber);
  if (tolerant_) [[unlikely]] {
    // What simdjson would give where it reads the number, the literal
    // where it cannot.
    const auto& tree = TreeOf(doc_);
    auto literal = tree.Source(tree.node(index_));
    if (auto n = tolerant::LiteralInt64(literal)) return std::to_string(*n);
    if (auto n = tolerant::LiteralUint64(literal)) return std::to_string(*n);
    double d = tolerant::LiteralDouble(literal);
    if (literal.find_first_of(".eE") == std::string_view::npos || !std::isfinite(d)) {
      return std::string(literal);
    }
    Writer w;
    w.Float(d);
    return w.Take();
  }
  switch (tape::Letter(tape_[index_])) {
    case tape::kInt64:
      return std::to_string(tape::NumberBits<std::int64_t>(tape_, index_));
    case tape::kUint64:
      return std::to_string(tape::NumberBits<std::uint64_t>(tape_, index_));
    default: {
      Writer w;
      w.Float(tape::NumberBits<double>(tape_, index_));
      return w.Take();
    }
  }
}

std::string Value::ToJson() const {
  if (tolerant_) [[unlikely]] {
    const auto& tree = TreeOf(doc_);
    return Compact(tree.Source(tree.node(index_)));
  }
  return Compact(tape::SourceText(ReadOf(doc_).text, tape_, index_));
}

void Value::ForEachTolerantMember(base::FunctionRef<void(std::string_view, const Value&)> f) const {
  const auto& tree = TreeOf(doc_);
  std::uint32_t count = tree.node(index_).b;
  std::uint32_t at = index_ + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    f(tree.String(tree.node(at)), Tolerant(&tree, at + 1));
    at = tree.Next(at + 1);
  }
}

void Value::ForEachTolerantElement(base::FunctionRef<void(const Value&)> f) const {
  const auto& tree = TreeOf(doc_);
  std::uint32_t count = tree.node(index_).b;
  std::uint32_t at = index_ + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    f(Tolerant(&tree, at));
    at = tree.Next(at);
  }
}

std::size_t Value::ElementCount() const {
  assert(kind_ == Kind::kArray);
  if (tolerant_) [[unlikely]]
    return TreeOf(doc_).node(index_).b;
  return tape::ElementCount(tape_, index_);
}

struct Parser::Impl {
  Impl() {
#ifdef SIMDJSON_THREADS_ENABLED
    // A batch is one block of stage 1; a helper thread would only cost.
    parser.threaded = false;
#endif
  }
  // Copies text into batch, with the padding that simdjson reads past the
  // end; the buffer is kept for the next batch.
  const char* Padded(std::string_view text) {
    if (batch_capacity < text.size()) {
      batch_capacity = std::max(text.size(), 2 * batch_capacity);
      batch = std::make_unique_for_overwrite<char[]>(batch_capacity + simdjson::SIMDJSON_PADDING);
    }
    std::memcpy(batch.get(), text.data(), text.size());
    std::memset(batch.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    return batch.get();
  }

  // The document that parser last read, for the values that point to it.
  const void* Read(std::string_view text) {
    read = {&parser.doc, text};
    return &read;
  }

  dom::parser parser;
  ReadDocument read;
  tolerant::Tree tree;
  std::unique_ptr<char[]> batch;
  std::size_t batch_capacity = 0;
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;

base::Result<Value> Parser::Parse(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  if (start == text.size()) return base::Fail(ParseError(simdjson::EMPTY));
  dom::element root;
  auto code = impl_->parser.parse(text.data(), text.size()).get(root);
  if (code != simdjson::SUCCESS) [[unlikely]] {
    if (!MayBeValid(code)) return base::Fail(ParseError(code));
    return ParseTolerant(text);
  }
  return Value::Root(impl_->Read(text));
}

std::size_t Parser::ParseLines(
    std::string_view text, std::size_t slack,
    base::FunctionRef<bool(std::string_view raw, const Value& value)> f) {
  if (text.empty()) return 0;
  // Copying costs more than the batch saves where the text lies in a
  // longer buffer, which then pads it.
  const char* padded = slack >= simdjson::SIMDJSON_PADDING ? text.data() : impl_->Padded(text);
  // One batch for the whole text, so that every document is parsed from the
  // structure that one stage 1 found for all of them.
  dom::document_stream stream;
  if (impl_->parser.parse_many(padded, text.size(), text.size()).get(stream) != simdjson::SUCCESS) {
    return 0;
  }
  auto it = stream.begin();
  if (!(it != stream.end()) || (*it).error() != simdjson::SUCCESS) return 0;
  // simdjson drops a document that the text cuts and marks the end of the
  // structure at text.size(), where it reads the byte after text. When the
  // text lies in the caller's buffer, that byte is the next line's first,
  // and a document of the lines before (which Parse refuses, for want of a
  // bracket) may take it for its end. Only the documents that end before the
  // cut one are what Parse gives.
  const std::size_t whole = text.size() - stream.truncated_bytes();
  std::size_t handed = 0;
  for (; it != stream.end(); ++it) {
    if ((*it).error() != simdjson::SUCCESS) break;
    // The document must be what Parse gives for the next line: it starts
    // where that line starts after white space, and it is an object or an
    // array (simdjson ends a scalar document where Parse would go on), so
    // that its end is its closing bracket.
    std::size_t start = it.current_index();
    if (start >= text.size() || start != SkipSpace(text, handed)) break;
    if (text[start] != '{' && text[start] != '[') break;
    std::size_t end = start + it.source().size();
    if (end > whole) break;
    // Nothing but white space after it on its line. A value over many lines
    // is what the line path gives too: the first of its lines alone is no
    // value, so the line path finds the value's end by its brackets.
    std::size_t newline = end;
    while (newline < text.size() && text[newline] != '\n' && IsSpace(text[newline])) ++newline;
    if (newline == text.size() || text[newline] != '\n') break;
    auto raw = text.substr(start, end - start);
    if (!f(raw, Value::Root(impl_->Read(raw)))) break;
    handed = newline + 1;
  }
  return handed;
}

base::Result<Value> Parser::ParseTolerant(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  if (start == text.size()) return base::Fail(ParseError(simdjson::EMPTY));
  if (auto problem = impl_->tree.Parse(text)) return base::Fail(ParseError(*problem));
  return Value::Tolerant(&impl_->tree, 0);
}

std::optional<std::size_t> FindValueEnd(std::string_view text, std::size_t pos) {
  pos = SkipSpace(text, pos);
  if (pos >= text.size()) return std::nullopt;
  ValueEndScanner scan;
  std::size_t n = scan.Scan(text.substr(pos));
  if (n == ValueEndScanner::kNotYet) return std::nullopt;
  return pos + n;
}

base::Result<std::optional<SplitValue>> ValueSplitter::NextParsed() {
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
    if (auto parsed = parser_.Parse(line)) {
      pos_ = end;
      return std::optional<SplitValue>(SplitValue{line, *parsed});
    }
  }
  // Where the text's end ends the value, the rest is the value, whole or
  // cut, and parsing it tells which.
  ValueEndScanner scan;
  std::size_t n = scan.Scan(text_.substr(pos_));
  if (n == ValueEndScanner::kNotYet) n = text_.size() - pos_;
  auto raw = text_.substr(pos_, n);
  auto parsed = parser_.Parse(raw);
  if (!parsed) {
    if (base::Is(parsed.error(), ErrUnexpectedEnd())) return base::Fail(ErrUnexpectedEOF());
    return base::Fail(parsed.error());
  }
  pos_ += n;
  return std::optional<SplitValue>(SplitValue{raw, *parsed});
}

namespace {

// The decoded text of a member name, given its quoted form.
std::optional<std::string> KeyText(std::string_view quoted, Parser& parser) {
  if (quoted.size() < 2) return std::nullopt;
  auto inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  auto parsed = parser.Parse(quoted);
  if (!parsed || parsed->kind() != Kind::kString) return std::nullopt;
  return std::string(parsed->GetString());
}

}  // namespace

std::optional<std::string_view> RawMember(std::string_view text, std::string_view name) {
  std::size_t pos = SkipSpace(text, 0);
  if (pos >= text.size() || text[pos] != '{') return std::nullopt;
  Parser key_parser;
  std::optional<std::string_view> found;
  pos = SkipSpace(text, pos + 1);
  while (pos < text.size() && text[pos] == '"') {
    auto key_end = FindValueEnd(text, pos);
    if (!key_end) return found;
    auto key = KeyText(text.substr(pos, *key_end - pos), key_parser);
    pos = SkipSpace(text, *key_end);
    if (pos >= text.size() || text[pos] != ':') return found;
    pos = SkipSpace(text, pos + 1);
    auto value_end = FindValueEnd(text, pos);
    if (!value_end) return found;
    if (key && base::EqualFold(*key, name)) found = text.substr(pos, *value_end - pos);
    pos = SkipSpace(text, *value_end);
    if (pos < text.size() && text[pos] == ',') pos = SkipSpace(text, pos + 1);
  }
  return found;
}

base::Result<std::optional<std::string_view>> ValueSplitter::Next() {
  auto next = NextParsed();
  if (!next) return base::Fail(next.error());
  if (!*next) return std::optional<std::string_view>();
  return std::optional<std::string_view>((*next)->raw);
}

}  // namespace json
