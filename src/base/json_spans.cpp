// One pass over a JSON text with a stack of the open containers, noting
// where each string's content and each other scalar lie.
#include "base/json_spans.h"

#include <cstring>

namespace base {
namespace {

// JSON's white space between tokens.
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Works for one Run only, as the position and stack are never reset. The stack is a vector of
// opening brackets, so deep nesting costs heap memory and no recursion.
class Scanner {
 public:
  Scanner(std::string_view s, FunctionRef<bool(const JSONSpan&)> keep) : s_(s), keep_(keep) {}

  // In {"a":[1,2]} Value opens both containers and takes 1; the comma leads back to Value for 2;
  // then ']' and '}' empty the stack and the end of the text is checked.
  bool Run() {
    for (;;) {
      if (!Value()) return false;
      // A value has ended: close the containers that end with it, and find
      // where the next value starts.
      for (;;) {
        SkipSpace();
        // With nothing open the outermost value is complete, so "1 2" fails here.
        if (open_.empty()) return pos_ == s_.size();
        if (pos_ >= s_.size()) return false;
        bool object = open_.back() == '{';
        if (s_[pos_] == ',') {
          ++pos_;
          // A comma in an object must be followed by a key, which refuses {"a":1,}. In an array
          // the next Value call refuses [1,].
          if (object && !Key()) return false;
          break;
        }
        if (s_[pos_] != (object ? '}' : ']')) return false;
        ++pos_;
        open_.pop_back();
      }
    }
  }

  std::vector<JSONSpan>& spans() { return spans_; }

 private:
  // Keys pass through here too, since Key reads them with String. keep_ is asked before the rest
  // of the text is checked, so it may see spans of a text that is refused later.
  void Add(const JSONSpan& span) {
    if (keep_(span)) spans_.push_back(span);
  }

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
      // An empty container never goes on the stack; it counts as a finished value.
      if (pos_ < s_.size() && s_[pos_] == close) {
        ++pos_;
        return true;
      }
      open_.push_back(c);
      // The first member's value or the first element follows.
      if (c == '{' && !Key()) return false;
    }
    char c = s_[pos_];
    if (c == '"') return String();
    std::size_t begin = pos_;
    if (c == '-' || IsDigit(c)) {
      if (!Number()) return false;
    } else {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
      // substr clips at the end of the text, so a cut-off "tru" just compares unequal. In "truex"
      // the word matches, and Run then refuses the x.
      if (word.empty() || s_.substr(pos_, word.size()) != word) return false;
      pos_ += word.size();
    }
    Add(JSONSpan{begin, pos_, false});
    return true;
  }

  // A member's key and colon.
  bool Key() {
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '"' || !String()) return false;
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ':') return false;
    ++pos_;
    return true;
  }

  // Expects pos_ on the opening quote and leaves it past the closing one.
  bool String() {
    std::size_t begin = ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) return false;
      // Unsigned, so that bytes from 0x80 on do not count as control characters below.
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c != '\\') {
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= s_.size()) return false;
      // The NUL test below is needed because strchr would find its own terminator and accept a
      // backslash before a NUL.
      char e = s_[pos_ + 1];
      if (e == 'u') {
        // Six bytes are the backslash, the u and four digits. Surrogates need not be paired.
        if (s_.size() - pos_ < 6) return false;
        for (std::size_t k = 2; k < 6; ++k) {
          if (!IsHex(s_[pos_ + k])) return false;
        }
        pos_ += 6;
      } else if (e != '\0' && std::strchr("\"\\/bfnrt", e) != nullptr) {
        pos_ += 2;
      } else {
        return false;
      }
    }
    // For "ab" at offset 0 the span is [1, 3); an empty string gives begin == end.
    Add(JSONSpan{begin, pos_, true});
    ++pos_;
    return true;
  }

  // After a leading 0 no further digit is taken, so "01" stops behind the 0 and Run refuses the 1.
  // A point or an exponent needs at least one digit after it.
  bool Number() {
    auto digits = [this] {
      std::size_t from = pos_;
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
      return pos_ > from;
    };
    if (s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view s_;
  FunctionRef<bool(const JSONSpan&)> keep_;
  std::size_t pos_ = 0;
  std::vector<char> open_;
  std::vector<JSONSpan> spans_;
};

}  // namespace

std::optional<std::vector<JSONSpan>> JSONValueSpans(std::string_view text,
                                                    FunctionRef<bool(const JSONSpan&)> keep) {
  Scanner scanner(text, keep);
  if (!scanner.Run()) return std::nullopt;
  // spans() returns a reference, so without the move the whole vector would be copied.
  return std::move(scanner.spans());
}

std::optional<std::vector<JSONSpan>> JSONValueSpans(std::string_view text) {
  // The lambda lives until the return expression is done, long enough for the reference that
  // FunctionRef holds.
  return JSONValueSpans(text, [](const JSONSpan&) { return true; });
}

}  // namespace base
