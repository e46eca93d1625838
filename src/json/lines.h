// Reading a body of JSON values that follow one another, one per line in
// practice, with any white space (or none) between them: whole, or piece by
// piece while it arrives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/function_ref.h"
#include "json/reader.h"
#include "json/value_end.h"

namespace json {

// Takes the raw text of one value and the value as parsed while it was
// checked (valid during the call only).
using JSONValueHandler =
    base::FunctionRef<base::Status(std::string_view raw, const json::Value& value)>;

// Splits the values out of a body that arrives in pieces. A value that lies
// whole inside a piece is parsed where it lies; only a value cut by the end
// of a piece is copied, into a window that holds it until its end arrives.
// The window is reserved at its size once; a longer value grows it for that
// value only, up to a bound on any one value. The whole lines of a piece are
// parsed a window's length at a time, as one simdjson batch each.
class JSONLineReader {
 public:
  static constexpr std::size_t kDefaultWindow = 256 * 1024;
  static constexpr std::size_t kDefaultMaxValue = 64 * 1024 * 1024;

  explicit JSONLineReader(std::size_t window = kDefaultWindow,
                          std::size_t max_value = kDefaultMaxValue);

  // The next piece of the body: every value that it completes goes to
  // handler, in order. A handler error ends the reading and is returned
  // unchanged; a value that is not valid JSON, or longer than the bound,
  // gives "failed to decode JSON line: ...". After an error the reader
  // takes nothing more until Reset.
  // REQUIRES: Finish not called since the reader was made or last Reset.
  base::Status Write(std::string_view piece, JSONValueHandler handler);
  // The last piece (possibly empty) and the end of the body: a value still
  // open there is "failed to decode JSON line: unexpected EOF" where every
  // byte of it could start a JSON text, else the syntax error that it holds;
  // a number that ends the body is complete.
  // REQUIRES: Finish not called since the reader was made or last Reset.
  base::Status Finish(std::string_view piece, JSONValueHandler handler);
  // Forgets any value begun, for a body that starts over: Write and Finish
  // may follow again.
  void Reset();

  // The bytes held for a value cut by a piece's end.
  std::size_t held() const { return held_.size(); }
  // Those bytes: the value's first ones, from its first byte on.
  std::string_view held_value() const { return held_; }

 private:
  base::Status Consume(std::string_view piece, bool last, JSONValueHandler handler);
  // Hands on the values of the whole lines of piece from pos (not white
  // space) within the window, as one batch, and sets batch_end to the end of
  // those lines. Returns the count of bytes handed on; a handler error is
  // put in st.
  std::size_t Batch(std::string_view piece, std::size_t pos, std::size_t& batch_end,
                    JSONValueHandler handler, base::Status& st);
  base::Status Emit(std::string_view raw, JSONValueHandler handler);
  // Hands a parsed value to handler; its error ends the reading.
  base::Status Deliver(std::string_view raw, const json::Value& value, JSONValueHandler handler);
  base::Status Hold(std::string_view bytes);
  void ReleaseHeld();

  std::size_t window_;
  std::size_t max_value_;
  std::string held_;
  // Where the held value ends, carried from piece to piece.
  json::ValueEndScanner scan_;
  bool failed_ = false;
  bool finished_ = false;
  json::Parser parser_;
};

// The whole body at once, through the same reader: calls handler with the
// raw text of each value in turn (a view into body). Errors as Write.
base::Status ParseJSONValues(std::string_view body, JSONValueHandler handler);

// The same, handing over the raw text only.
base::Status ParseJSONLines(std::string_view body,
                            base::FunctionRef<base::Status(std::string_view raw)> handler);

}  // namespace json
