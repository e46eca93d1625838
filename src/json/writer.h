// Compact JSON text written the way Go's encoding/json writes it: HTML-safe
// string escapes, U+2028/U+2029 escaped, invalid UTF-8 as \ufffd, shortest
// float form, base64 for bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace json {

class Writer {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  void String(std::string_view s);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Float(double v);  // NaN and infinities fail the writer, as in Go
  void Bool(bool v);
  void Null();
  void Bytes(std::string_view bytes);  // base64, standard alphabet with padding
  // A value that is already JSON text; it is written compacted. Empty text
  // is written as null.
  void Raw(std::string_view json);

  // The first failure; once set the text is not to be used.
  void Fail(base::Error err);
  const std::optional<base::Error>& error() const { return error_; }
  std::string& text() { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  std::string out_;
  bool need_comma_ = false;
  std::optional<base::Error> error_;
};

// Appends s as a quoted JSON string with Go's escapes.
void AppendQuoted(std::string& out, std::string_view s);
// The number of bytes that AppendQuoted appends for s.
std::size_t QuotedSize(std::string_view s);
// The most bytes that AppendQuoted appends for a text of n bytes.
constexpr std::size_t MaxQuotedSize(std::size_t n) { return 6 * n + 2; }
// Writes what AppendQuoted appends at out, which has room for
// MaxQuotedSize(s.size()) bytes; gives the end of what it wrote.
char* WriteQuoted(char* out, std::string_view s);

}  // namespace json
