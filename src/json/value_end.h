// Where one JSON value of a stream of values ends, found as Go's decoder
// finds it while the bytes arrive, without parsing the value.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/function_ref.h"

namespace json {

// Finds the end of the value that starts a run of bytes, which may come in
// pieces: a string ends at its closing quote, an object or array at its
// closing bracket, a literal after its last letter, and a number before the
// first byte that cannot go on with it (so that `12x` is 12 and then x, and
// `0123` is 0 and then 123, as Go's decoder reads them one after another).
//
// The scan does not check the value: parsing the text up to its end does.
// But where a byte shows the value wrong before its end could come (a
// control byte in a string, a line break among them; an escape that is no
// escape; a bracket that opens more than 10,000 levels; a byte that no
// number or literal can have where it stands; a byte that starts no value),
// the scan ends right after that byte, so that parsing the text gives that
// error at once, as Go's decoder gives it, whatever follows.
class ValueEndScanner {
 public:
  static constexpr std::size_t kNotYet = std::string_view::npos;

  // The count of bytes of bytes up to and including the value's end (or
  // the wrong byte), or kNotYet when the value goes on beyond them. The
  // first call starts the value at bytes[0], which is not white space; each
  // later call goes on where the last one stopped.
  std::size_t Scan(std::string_view bytes);

 private:
  enum class State : unsigned char {
    kStart,
    kString,     // in a string that is the value
    kNested,     // in an object or array
    kLiteral,    // in true, false or null
    kMinus,      // a number: after its sign
    kZero,       // after a leading 0
    kInt,        // in the digits before the point
    kPoint,      // after the point
    kFraction,   // in the digits after the point
    kExponent,   // after the e
    kExpSign,    // after the exponent's sign
    kExpDigits,  // in the exponent's digits
  };

  std::size_t ScanStart(std::string_view bytes);
  std::size_t ScanNested(std::string_view bytes, std::size_t i);
  // Reads string bytes from i; the index just past the closing quote, or
  // just past the wrong byte, or kNotYet.
  std::size_t ScanString(std::string_view bytes, std::size_t i);
  std::size_t ScanNumber(std::string_view bytes, std::size_t i);
  std::size_t ScanLiteral(std::string_view bytes, std::size_t i);

  State state_ = State::kStart;
  bool in_string_ = false;  // kNested: inside one of its strings
  bool escaped_ = false;    // the next string byte is escaped
  std::size_t depth_ = 0;   // kNested
  std::string_view rest_;   // kLiteral: the letters still to come
};

// Where a scalar of a JSON text lies: a string's contents between its
// quotes, or the text of a number, true, false or null.
struct ScalarSpan {
  std::size_t begin, end;  // half-open, in the text
  bool string;
};

// Walks text when it is one JSON value with only white space around it,
// calling found for each of its scalars in order, and tells whether it is
// (when not, found may have been called for scalars before the fault). Each
// scalar ends where ValueEndScanner ends it, and must be whole there: a
// string closed by its quote, its \u escapes with four hexadecimal digits;
// a number or literal complete. Strings may hold any byte from 0x20 on
// (invalid UTF-8 too, as the tolerant reader takes it); nesting has no
// limit.
bool WalkScalars(std::string_view text, base::FunctionRef<void(const ScalarSpan&)> found);

}  // namespace json
