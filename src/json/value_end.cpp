// The value-end scanner: Go's scanner cut down to what ends a value, strings
// read eight bytes at a time; and the walk of one value's scalars, which
// checks the structure around them and ends each scalar with the scanner.
#include "json/value_end.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "json/tolerant.h"

namespace json {
namespace {

constexpr std::size_t kNotYet = ValueEndScanner::kNotYet;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The letters that may follow a backslash in a string.
bool IsEscapeLetter(char c) {
  switch (c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'u':
      return true;
    default:
      return false;
  }
}

bool IsStringSpecial(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// The index of the first quote, backslash or control byte at or after i
// (bytes.size() for none). Eight bytes at a time: each of the three tests
// marks the high bit of a byte that passes it, exactly from the first such
// byte on, so the lowest mark is the first byte that passes any.
[[gnu::always_inline]] inline std::size_t FindStringSpecial(std::string_view bytes, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    std::uint64_t quote = w ^ (kOnes * '"');
    std::uint64_t backslash = w ^ (kOnes * '\\');
    std::uint64_t marks =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w);
    marks &= kHighs;
    if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks) / 8);
  }
  for (; i < bytes.size(); ++i) {
    if (IsStringSpecial(static_cast<unsigned char>(bytes[i]))) return i;
  }
  return bytes.size();
}

// Reads string bytes from i, escaped telling whether the first is escaped:
// the index just past the closing quote, or past the wrong byte (a control
// byte, or a letter that no escape has), or kNotYet.
[[gnu::always_inline]] inline std::size_t StringEnd(std::string_view bytes, std::size_t i,
                                                    bool& escaped) {
  for (;;) {
    if (escaped) {
      if (i == bytes.size()) return kNotYet;
      escaped = false;
      if (!IsEscapeLetter(bytes[i])) return i + 1;
      ++i;
    }
    i = FindStringSpecial(bytes, i);
    if (i == bytes.size()) return kNotYet;
    char c = bytes[i++];
    if (c != '\\') return i;  // the closing quote, or a control byte
    escaped = true;
  }
}

}  // namespace

std::size_t ValueEndScanner::Scan(std::string_view bytes) {
  switch (state_) {
    case State::kStart:
      return ScanStart(bytes);
    case State::kString:
      return ScanString(bytes, 0);
    case State::kNested:
      return ScanNested(bytes, 0);
    case State::kLiteral:
      return ScanLiteral(bytes, 0);
    default:
      return ScanNumber(bytes, 0);
  }
}

std::size_t ValueEndScanner::ScanStart(std::string_view bytes) {
  if (bytes.empty()) return kNotYet;
  char c = bytes[0];
  switch (c) {
    case '"':
      state_ = State::kString;
      return ScanString(bytes, 1);
    case '{':
    case '[':
      state_ = State::kNested;
      depth_ = 1;
      return ScanNested(bytes, 1);
    case 't':
      rest_ = "rue";
      break;
    case 'f':
      rest_ = "alse";
      break;
    case 'n':
      rest_ = "ull";
      break;
    case '-':
      state_ = State::kMinus;
      return ScanNumber(bytes, 1);
    case '0':
      state_ = State::kZero;
      return ScanNumber(bytes, 1);
    default:
      if (!IsDigit(c)) return 1;  // no value starts so
      state_ = State::kInt;
      return ScanNumber(bytes, 1);
  }
  state_ = State::kLiteral;
  return ScanLiteral(bytes, 1);
}

std::size_t ValueEndScanner::ScanString(std::string_view bytes, std::size_t i) {
  return StringEnd(bytes, i, escaped_);
}

std::size_t ValueEndScanner::ScanNested(std::string_view bytes, std::size_t i) {
  // The state in locals for the loop; kept again where the value goes on.
  bool escaped = escaped_;
  std::size_t depth = depth_;
  if (in_string_) {
    i = StringEnd(bytes, i, escaped);
    if (i == kNotYet) {
      escaped_ = escaped;
      return kNotYet;
    }
    if (bytes[i - 1] != '"') return i;  // the wrong byte
  }
  for (; i < bytes.size(); ++i) {
    switch (bytes[i]) {
      case '"':
        i = StringEnd(bytes, i + 1, escaped);
        if (i == kNotYet) {
          in_string_ = true;
          escaped_ = escaped;
          depth_ = depth;
          return kNotYet;
        }
        if (bytes[i - 1] != '"') return i;  // the wrong byte
        --i;
        break;
      case '{':
      case '[':
        if (++depth > tolerant::kMaxDepth) return i + 1;
        break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  in_string_ = false;
  escaped_ = false;
  depth_ = depth;
  return kNotYet;
}

std::size_t ValueEndScanner::ScanLiteral(std::string_view bytes, std::size_t i) {
  for (; i < bytes.size(); ++i) {
    if (bytes[i] != rest_[0]) return i + 1;
    rest_.remove_prefix(1);
    if (rest_.empty()) return i + 1;
  }
  return kNotYet;
}

// Go's number grammar, byte by byte: a byte that cannot go on with a whole
// number ends it before that byte; one that cannot go on with a number that
// still needs a digit is wrong.
std::size_t ValueEndScanner::ScanNumber(std::string_view bytes, std::size_t i) {
  for (; i < bytes.size(); ++i) {
    char c = bytes[i];
    switch (state_) {
      case State::kMinus:
        if (c == '0') {
          state_ = State::kZero;
        } else if (IsDigit(c)) {
          state_ = State::kInt;
        } else {
          return i + 1;
        }
        break;
      case State::kZero:
      case State::kInt:
        if (state_ == State::kInt && IsDigit(c)) break;
        if (c == '.') {
          state_ = State::kPoint;
        } else if (c == 'e' || c == 'E') {
          state_ = State::kExponent;
        } else {
          return i;
        }
        break;
      case State::kPoint:
        if (!IsDigit(c)) return i + 1;
        state_ = State::kFraction;
        break;
      case State::kFraction:
        if (IsDigit(c)) break;
        if (c != 'e' && c != 'E') return i;
        state_ = State::kExponent;
        break;
      case State::kExponent:
        if (c == '+' || c == '-') {
          state_ = State::kExpSign;
        } else if (IsDigit(c)) {
          state_ = State::kExpDigits;
        } else {
          return i + 1;
        }
        break;
      case State::kExpSign:
        if (!IsDigit(c)) return i + 1;
        state_ = State::kExpDigits;
        break;
      default:  // kExpDigits
        if (!IsDigit(c)) return i;
        break;
    }
  }
  return kNotYet;
}

namespace {

// JSON's white space between tokens.
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether each \u escape of a string's contents has its four digits (the
// scanner has checked the other escapes).
bool UnicodeEscapesWhole(std::string_view contents) {
  for (std::size_t i = contents.find('\\'); i != std::string_view::npos;
       i = contents.find('\\', i)) {
    if (contents[i + 1] != 'u') {
      i += 2;
      continue;
    }
    if (contents.size() - i < 6) return false;
    for (std::size_t k = 2; k < 6; ++k) {
      if (!IsHex(contents[i + k])) return false;
    }
    i += 6;
  }
  return true;
}

// The end of the scalar that starts text, where ValueEndScanner ends it, or
// npos when it is no whole scalar there.
std::size_t ScalarEnd(std::string_view text) {
  ValueEndScanner scanner;
  std::size_t n = scanner.Scan(text);
  char c = text[0];
  if (c == '"') {
    // A wrong byte is never a quote: a quote after a backslash is an escape.
    if (n == kNotYet || text[n - 1] != '"') return std::string_view::npos;
    return UnicodeEscapesWhole(text.substr(1, n - 2)) ? n : std::string_view::npos;
  }
  if (c == '-' || IsDigit(c)) {
    // A number ends on a digit before a byte that cannot go on with it; a
    // wrong byte is never a digit. At the text's end, a space ends it.
    if (n != kNotYet) return IsDigit(text[n - 1]) ? n : std::string_view::npos;
    return scanner.Scan(" ") == 0 ? text.size() : std::string_view::npos;
  }
  std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
  return !word.empty() && n == word.size() && text.substr(0, n) == word ? n
                                                                        : std::string_view::npos;
}

class ScalarWalk {
 public:
  ScalarWalk(std::string_view s, base::FunctionRef<void(const ScalarSpan&)> found)
      : s_(s), found_(found) {}

  bool Run() {
    for (;;) {
      if (!Value()) return false;
      // A value has ended: close the containers that end with it, and find
      // where the next value starts.
      for (;;) {
        SkipSpace();
        if (open_.empty()) return pos_ == s_.size();
        if (pos_ >= s_.size()) return false;
        bool object = open_.back() == '{';
        if (s_[pos_] == ',') {
          ++pos_;
          if (object && !Key()) return false;
          break;
        }
        if (s_[pos_] != (object ? '}' : ']')) return false;
        ++pos_;
        open_.pop_back();
      }
    }
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }

  // A value, or the opening of a container and its first key or element.
  bool Value() {
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size()) return false;
      char c = s_[pos_];
      if (c != '{' && c != '[') break;
      ++pos_;
      SkipSpace();
      char close = c == '{' ? '}' : ']';
      if (pos_ < s_.size() && s_[pos_] == close) {
        ++pos_;
        return true;
      }
      open_.push_back(c);
      // The first member's value or the first element follows.
      if (c == '{' && !Key()) return false;
    }
    return Scalar();
  }

  // A member's key and colon.
  bool Key() {
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '"' || !Scalar()) return false;
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ':') return false;
    ++pos_;
    return true;
  }

  // The scalar at pos_ (a key is one too).
  bool Scalar() {
    std::size_t n = ScalarEnd(s_.substr(pos_));
    if (n == std::string_view::npos) return false;
    found_(s_[pos_] == '"' ? ScalarSpan{pos_ + 1, pos_ + n - 1, true}
                           : ScalarSpan{pos_, pos_ + n, false});
    pos_ += n;
    return true;
  }

  std::string_view s_;
  base::FunctionRef<void(const ScalarSpan&)> found_;
  std::size_t pos_ = 0;
  std::vector<char> open_;
};

}  // namespace

bool WalkScalars(std::string_view text, base::FunctionRef<void(const ScalarSpan&)> found) {
  return ScalarWalk(text, found).Run();
}

}  // namespace json
