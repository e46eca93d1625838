// Reading JSON text: a validating parser (simdjson underneath, kept out of
// this header, with a tolerant reader behind it for what simdjson refuses),
// a read-only view of parsed values, and a splitter for concatenated values.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/function_ref.h"

namespace json {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

}  // namespace json

// The tape that simdjson's values are read from, which Value walks inline.
#include "json/internal/tape.h"  // IWYU pragma: export

namespace json {

// JSON's white space between tokens: space, tab, line feed, carriage return.
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The error of a text that holds no value, or that ends inside one where
// every byte before the end could start a JSON text (`{"a":[1,`, `nul`,
// `"open`): more text could have completed it. A byte that no JSON text can
// have where it stands is a syntax error instead, even when the text is then
// cut, as Go's decoder reports it.
const base::Error& ErrUnexpectedEnd();
// The same for a value of a stream of values that the stream's end cuts:
// "unexpected EOF", as Go's stream decoder says it.
const base::Error& ErrUnexpectedEOF();

// "string", "number", "object" ... as Go names JSON kinds in its messages.
std::string_view KindName(Kind kind);

// A parsed value; valid while the Parser that produced it is neither
// destroyed nor asked to parse again. The accessors of one kind require a
// value of that kind: a debug build stops at a call on another (the release
// builds read the value as if it were of that kind).
class Value {
 public:
  Kind kind() const { return kind_; }
  bool IsNull() const { return kind() == Kind::kNull; }
  // Whether the tolerant reader gave the value, whose numbers may lie
  // beyond the double range; simdjson's are all finite.
  bool tolerant() const { return tolerant_; }
  // REQUIRES: kind() == Kind::kString.
  std::string_view GetString() const {
    assert(kind_ == Kind::kString);
    if (tolerant_) [[unlikely]]
      return TolerantString();
    return internal::tape::StringAt(tape_, strings_, index_);
  }
  // REQUIRES: kind() == Kind::kBool.
  bool GetBool() const;
  // The nearest double; infinite for a number beyond the double range.
  // REQUIRES: kind() == Kind::kNumber (also for the three below).
  double GetDouble() const;
  // The number as an integer, when it was written as one and fits.
  std::optional<std::int64_t> GetInt64() const;
  std::optional<std::uint64_t> GetUint64() const;
  // The number as decimal text (integers exactly, others in shortest form;
  // a number beyond 64 bits or the double range as it was written).
  std::string NumberText() const;
  // The value's text as written, without the white space between tokens
  // (strings and numbers kept as they stand, as Go keeps a raw value).
  std::string ToJson() const;

  // f(std::string_view key, const Value& value) for each member in order.
  // REQUIRES: kind() == Kind::kObject.
  template <class F>
  void ForEachMember(F&& f) const {
    assert(kind_ == Kind::kObject);
    if (tolerant_) [[unlikely]] {
      ForEachTolerantMember(f);
      return;
    }
    WalkTape(1, [&](std::uint32_t at, const Value& item) {
      f(internal::tape::StringAt(tape_, strings_, at), item);
      return true;
    });
  }
  // f(const Value& value) for each element in order.
  // REQUIRES: kind() == Kind::kArray (also for ElementCount).
  template <class F>
  void ForEachElement(F&& f) const {
    assert(kind_ == Kind::kArray);
    if (tolerant_) [[unlikely]] {
      ForEachTolerantElement(f);
      return;
    }
    WalkTape(0, [&](std::uint32_t, const Value& item) {
      f(item);
      return true;
    });
  }
  std::size_t ElementCount() const;
  // Whether this object is one that simdjson read whose every member value
  // is of one of kinds (bit 1 << Kind for each); false for a value of the
  // tolerant reader.
  // REQUIRES: kind() == Kind::kObject.
  bool MemberKindsWithin(unsigned kinds) const {
    assert(kind_ == Kind::kObject);
    if (tolerant_) return false;
    return WalkTape(1, [&](std::uint32_t, const Value& item) {
      return ((kinds >> static_cast<unsigned>(item.kind_)) & 1) != 0;
    });
  }

  Value() = default;

 private:
  friend class Parser;
  Value(const void* doc, const std::uint64_t* words, const std::uint8_t* strings,
        std::uint32_t index)
      : doc_(doc),
        tape_(words),
        strings_(strings),
        index_(index),
        kind_(internal::tape::KindAt(words, index)) {}
  // The root of the document that simdjson last read, with its text.
  static Value Root(const void* read);
  // Node index of the tolerant reader's tree.
  static Value Tolerant(const void* tree, std::uint32_t index);

  // f(index, value) for each entry of this object or array on the tape
  // while f gives true, value at offset words past index (1 for a member,
  // after its key's word; 0 for an element). Whether f gave true for all.
  template <class F>
  bool WalkTape(std::uint32_t offset, F&& f) const {
    std::uint32_t end = internal::tape::ClosingIndex(tape_, index_);
    for (std::uint32_t i = index_ + 1; i < end;) {
      Value item(doc_, tape_, strings_, i + offset);
      if (!f(i, static_cast<const Value&>(item))) return false;
      i = internal::tape::After(tape_, item.index_, item.kind_);
    }
    return true;
  }
  std::string_view TolerantString() const;
  void ForEachTolerantMember(
      base::FunctionRef<void(std::string_view key, const Value& value)> f) const;
  void ForEachTolerantElement(base::FunctionRef<void(const Value& value)> f) const;

  const void* doc_ = nullptr;  // simdjson's document and its text, or the tolerant tree
  const std::uint64_t* tape_ = nullptr;
  const std::uint8_t* strings_ = nullptr;
  std::uint32_t index_ = 0;  // into the tape, or the tolerant tree's node
  Kind kind_ = Kind::kNull;
  bool tolerant_ = false;
};

class Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses and validates one JSON text as Go's encoding/json reads it;
  // anything but white space after the value is an error. simdjson reads
  // it; a text that simdjson refuses goes to the tolerant reader, which
  // also takes numbers beyond 64 bits or the double range, lone surrogate
  // escapes and invalid UTF-8 in strings (both read as U+FFFD), and nesting
  // up to 10,000 levels.
  base::Result<Value> Parse(std::string_view text);
  // Parses text, a run of whole lines (it ends with a line break), in one
  // pass of simdjson, and calls f with each line's value and its raw text (a
  // view into text, trimmed as a caller trims a line for Parse) while the
  // line is an object or array that Parse would give the same way (a value
  // over many lines is handed on whole, as the line path finds it). The
  // first line that is anything else (a scalar, several values, a text that
  // simdjson refuses) or that f refuses by returning false ends the batch.
  // Returns the count of bytes of text handed on, up to and including the
  // line break after the last value that f took; the caller reads on from
  // there line by line. The value is valid during the call of f only. slack
  // is the count of bytes that the caller's buffer holds after text:
  // simdjson reads a few bytes past the end, so with too few of them text is
  // first copied into a buffer kept for the next batch.
  std::size_t ParseLines(std::string_view text, std::size_t slack,
                         base::FunctionRef<bool(std::string_view raw, const Value& value)> f);
  // The tolerant reader alone, for tests that hold the two readers to the
  // same results.
  base::Result<Value> ParseTolerant(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One value of a ValueSplitter: its raw text and the parsed value, which is
// valid until the splitter is asked again.
struct SplitValue {
  std::string_view raw;
  Value value;
};

// Splits a text of JSON values that follow one another, with any white
// space or none between them, where Go's decoder splits them (see
// ValueEndScanner). Each value is validated before it is given.
class ValueSplitter {
 public:
  explicit ValueSplitter(std::string_view text) : text_(text) {}
  // The next value's raw text, nullopt at a clean end, or the value's syntax
  // error, or ErrUnexpectedEOF for a value that the text cuts.
  base::Result<std::optional<std::string_view>> Next();
  // The same with the value parsed by the validation, so that a caller
  // need not parse it again.
  base::Result<std::optional<SplitValue>> NextParsed();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  Parser parser_;
};

// The end of the JSON value that starts at text[pos] (after white space),
// found as ValueEndScanner finds it; nullopt when the text ends first (also
// after a number, which more digits could have gone on with).
std::optional<std::size_t> FindValueEnd(std::string_view text, std::size_t pos);

// The raw text of a member of the object that text holds, exactly as it was
// written: the last member whose name is name or equals it under case
// folding, which is the one that the record decoder keeps for a field of
// that name. nullopt when there is none or text holds no object. For a text
// that Parse has taken.
std::optional<std::string_view> RawMember(std::string_view text, std::string_view name);

}  // namespace json
