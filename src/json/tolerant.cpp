// The tolerant reader: Go's JSON grammar checked byte by byte without
// recursion, strings decoded as Go decodes them, numbers kept as written.
#include "json/tolerant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/unicode.h"
#include "json/reader.h"

namespace json::tolerant {
namespace {

// Offsets are 32 bits wide, and a decoded string may be three times its
// text (each stray byte becomes U+FFFD), so the text stays well below 4 GiB.
constexpr std::size_t kMaxText = std::size_t{1} << 30;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the \uXXXX escape at s[pos], or -1 when there is none.
long Escape4(std::string_view s, std::size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    int d = HexDigit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Whether the \uXXXX escape at s[pos] (its backslash and u checked) is cut
// by the text's end rather than wrong: its hex digits are all there are.
bool EscapeCut(std::string_view s, std::size_t pos) {
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    if (i >= s.size()) return true;
    if (HexDigit(s[i]) < 0) return false;
  }
  return false;
}

bool IsSurrogate(long r) { return r >= 0xD800 && r <= 0xDFFF; }

// The character that a one-letter escape stands for.
char Unescape(char letter) {
  switch (letter) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return letter;  // the quote, the backslash and the slash stand for themselves
  }
}

// Appends the string body s (between its quotes, already checked) as Go's
// decoder gives it.
void Decode(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\') {
      char e = s[i + 1];
      if (e != 'u') {
        out += Unescape(e);
        i += 2;
        continue;
      }
      long r = Escape4(s, i);
      i += 6;
      if (IsSurrogate(r)) {
        // A high surrogate joins the low one escaped right after it; any
        // other surrogate stands alone and becomes U+FFFD.
        long low = Escape4(s, i);
        if (r < 0xDC00 && low >= 0xDC00 && low <= 0xDFFF) {
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        } else {
          r = base::kRuneError;
        }
      }
      base::AppendRune(out, static_cast<char32_t>(r));
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
    } else {
      auto [rune, size] = base::DecodeRune(s, i);
      if (rune == base::kRuneError && size == 1) {
        base::AppendRune(out, base::kRuneError);
      } else {
        out.append(s.substr(i, size));
      }
      i += size;
    }
  }
}

// The power of ten of the literal's first significant digit (0 for "5",
// 2 for "500", -1 for "0.5"), saturated far beyond any double, or nullopt
// for a literal whose digits are all zero.
std::optional<long long> DecimalMagnitude(std::string_view literal) {
  std::size_t i = literal[0] == '-' ? 1 : 0;
  long long int_digits = 0, leading_zeros = 0;
  bool significant = false;
  for (; i < literal.size() && IsDigit(literal[i]); ++i) {
    if (literal[i] != '0') significant = true;
    if (significant) ++int_digits;
  }
  if (i < literal.size() && literal[i] == '.') {
    for (++i; i < literal.size() && IsDigit(literal[i]); ++i) {
      if (!significant && literal[i] != '0') significant = true;
      if (!significant) ++leading_zeros;
    }
  }
  if (!significant) return std::nullopt;
  long long exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = literal[i] == '-';
    if (literal[i] == '-' || literal[i] == '+') ++i;
    for (; i < literal.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return int_digits > 0 ? exponent + int_digits - 1 : exponent - leading_zeros - 1;
}

bool IsInteger(std::string_view literal) {
  return literal.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

std::uint32_t Tree::Add(NodeKind kind, std::size_t begin) {
  auto index = static_cast<std::uint32_t>(nodes_.size());
  Node& n = nodes_.emplace_back();
  n.kind = kind;
  n.begin = static_cast<std::uint32_t>(begin);
  return index;
}

std::optional<Problem> Tree::ParseString(std::size_t& pos) {
  const std::string_view s = source_;
  std::size_t begin = pos;
  bool plain = true;
  std::size_t i = pos + 1;
  for (;;) {
    if (i >= s.size()) return Problem::kUnexpectedEnd;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') break;
    if (c == '\\') {
      plain = false;
      if (i + 1 >= s.size()) return Problem::kUnexpectedEnd;
      char e = s[i + 1];
      if (e == 'u') {
        if (Escape4(s, i) < 0) {
          return EscapeCut(s, i) ? Problem::kUnexpectedEnd : Problem::kMalformed;
        }
        i += 6;
      } else if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
        i += 2;
      } else {
        return Problem::kMalformed;
      }
    } else if (c < 0x20) {
      return Problem::kMalformed;
    } else if (c < 0x80) {
      ++i;
    } else {
      auto [rune, size] = base::DecodeRune(s, i);
      if (rune == base::kRuneError && size == 1) plain = false;
      i += size;
    }
  }
  std::uint32_t index = Add(NodeKind::kString, begin);
  Node& n = nodes_[index];
  n.end = static_cast<std::uint32_t>(i + 1);
  auto body = s.substr(begin + 1, i - begin - 1);
  if (plain) {
    n.a = static_cast<std::uint32_t>(begin + 1);
    n.b = static_cast<std::uint32_t>(body.size());
  } else {
    n.truth = true;
    n.a = static_cast<std::uint32_t>(decoded_.size());
    Decode(body, decoded_);
    n.b = static_cast<std::uint32_t>(decoded_.size() - n.a);
  }
  pos = i + 1;
  return std::nullopt;
}

std::optional<Problem> Tree::ParseNumber(std::size_t& pos) {
  const std::string_view s = source_;
  std::size_t i = pos;
  auto digits = [&] {
    std::size_t from = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > from;
  };
  // Where a digit must come: the text's end there leaves the number open.
  auto missing_digit = [&] {
    return i >= s.size() ? Problem::kUnexpectedEnd : Problem::kBadNumber;
  };
  if (s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return missing_digit();
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return missing_digit();
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return missing_digit();
  }
  std::uint32_t index = Add(NodeKind::kNumber, pos);
  nodes_[index].end = static_cast<std::uint32_t>(i);
  pos = i;
  return std::nullopt;
}

std::optional<Problem> Tree::Parse(std::string_view text) {
  nodes_.clear();
  open_.clear();
  decoded_.clear();
  if (text.size() > kMaxText) return Problem::kTooLarge;
  source_.assign(text);
  const std::string_view s = source_;
  std::size_t pos = 0;
  auto skip_space = [&] {
    while (pos < s.size() && IsSpace(s[pos])) ++pos;
  };
  // The problem of the byte at pos, which is not the one expected there:
  // none at all means that the text ends inside a value.
  auto unexpected = [&] { return pos >= s.size() ? Problem::kUnexpectedEnd : Problem::kMalformed; };
  // A member's key and colon, with pos at the key.
  auto key = [&]() -> std::optional<Problem> {
    if (pos >= s.size() || s[pos] != '"') return unexpected();
    if (auto p = ParseString(pos)) return p;
    skip_space();
    if (pos >= s.size() || s[pos] != ':') return unexpected();
    ++pos;
    return std::nullopt;
  };

  for (;;) {
    // A value starts here (the caller has seen that the text holds one).
    skip_space();
    if (pos >= s.size()) return Problem::kUnexpectedEnd;
    char c = s[pos];
    if (c == '{' || c == '[') {
      if (open_.size() >= kMaxDepth) return Problem::kTooDeep;
      open_.push_back(Add(c == '{' ? NodeKind::kObject : NodeKind::kArray, pos));
      ++pos;
      skip_space();
      if (pos < s.size() && s[pos] == (c == '{' ? '}' : ']')) {
        Node& n = nodes_[open_.back()];
        n.end = static_cast<std::uint32_t>(++pos);
        n.a = static_cast<std::uint32_t>(nodes_.size());
        open_.pop_back();
      } else {
        if (c == '{') {
          if (auto p = key()) return p;
        }
        continue;
      }
    } else if (c == '"') {
      if (auto p = ParseString(pos)) return p;
    } else if (c == '-' || IsDigit(c)) {
      if (auto p = ParseNumber(pos)) return p;
    } else {
      NodeKind kind;
      std::string_view word;
      if (c == 't') {
        kind = NodeKind::kBool, word = "true";
      } else if (c == 'f') {
        kind = NodeKind::kBool, word = "false";
      } else if (c == 'n') {
        kind = NodeKind::kNull, word = "null";
      } else {
        return Problem::kMalformed;
      }
      if (s.substr(pos, word.size()) != word) {
        // A word that the text's end cuts is open; one with a wrong letter
        // is wrong.
        bool cut = s.size() - pos < word.size() && word.starts_with(s.substr(pos));
        return cut ? Problem::kUnexpectedEnd : Problem::kMalformed;
      }
      std::uint32_t index = Add(kind, pos);
      nodes_[index].truth = c == 't';
      pos += word.size();
      nodes_[index].end = static_cast<std::uint32_t>(pos);
    }

    // A value has ended: close the containers that end with it, and find
    // where the next value starts.
    for (;;) {
      if (open_.empty()) {
        skip_space();
        return pos == s.size() ? std::nullopt : std::optional(Problem::kMalformed);
      }
      Node& container = nodes_[open_.back()];
      ++container.b;
      skip_space();
      if (pos >= s.size()) return Problem::kUnexpectedEnd;
      bool object = container.kind == NodeKind::kObject;
      if (s[pos] == ',') {
        ++pos;
        if (object) {
          skip_space();
          if (auto p = key()) return p;
        }
        break;
      }
      if (s[pos] != (object ? '}' : ']')) return Problem::kMalformed;
      container.end = static_cast<std::uint32_t>(++pos);
      container.a = static_cast<std::uint32_t>(nodes_.size());
      open_.pop_back();
    }
  }
}

std::optional<std::int64_t> LiteralInt64(std::string_view literal) {
  if (!IsInteger(literal)) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (ec != std::errc() || end != literal.data() + literal.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> LiteralUint64(std::string_view literal) {
  if (!IsInteger(literal)) return std::nullopt;
  if (literal[0] == '-') {
    if (literal == "-0") return 0;
    return std::nullopt;
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (ec != std::errc() || end != literal.data() + literal.size()) return std::nullopt;
  return v;
}

double LiteralDouble(std::string_view literal) {
  if (auto v = LiteralInt64(literal)) return static_cast<double>(*v);
  if (auto v = LiteralUint64(literal)) return static_cast<double>(*v);
  double v = 0;
  auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large, or so small that it rounds to zero, as Go takes it.
    bool negative = literal[0] == '-';
    auto magnitude = DecimalMagnitude(literal);
    if (magnitude && *magnitude > 0) {
      v = std::numeric_limits<double>::infinity();
    } else {
      v = 0;
    }
    return negative ? -v : v;
  }
  return v;
}

}  // namespace json::tolerant
