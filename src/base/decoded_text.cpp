// Decoding escapes while noting, for every escape, which bytes it stood for.
#include "base/decoded_text.h"

#include <algorithm>
#include <optional>

#include "base/unicode.h"

namespace base {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The n hexadecimal digits at s[at], or nullopt.
std::optional<char32_t> Hex(std::string_view s, std::size_t at, std::size_t n) {
  // The order of the tests matters: at may equal s.size(), and the subtraction cannot wrap once at
  // is known not to exceed it. Callers pass n up to 8, which just fills the 32 bits of v.
  if (at > s.size() || s.size() - at < n) return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int d = HexDigit(s[at + i]);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<char32_t>(d);
  }
  return v;
}

bool IsSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

// What the escape at s[at] (a backslash) stands for and how many bytes it
// takes; nullopt for a backslash that starts no escape.
std::optional<std::pair<std::string, std::size_t>> Escape(std::string_view s, std::size_t at) {
  if (at + 1 >= s.size()) return std::nullopt;
  char c = s[at + 1];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return std::pair{std::string(1, c), std::size_t{2}};
    case 'a':
      return std::pair{std::string("\a"), std::size_t{2}};
    case 'b':
      return std::pair{std::string("\b"), std::size_t{2}};
    case 'f':
      return std::pair{std::string("\f"), std::size_t{2}};
    case 'n':
      return std::pair{std::string("\n"), std::size_t{2}};
    case 'r':
      return std::pair{std::string("\r"), std::size_t{2}};
    case 't':
      return std::pair{std::string("\t"), std::size_t{2}};
    case 'v':
      return std::pair{std::string("\v"), std::size_t{2}};
    default:
      break;
  }
  std::string out;
  if (c == 'x') {
    auto v = Hex(s, at + 2, 2);
    if (!v) return std::nullopt;
    out += static_cast<char>(*v);
    return std::pair{std::move(out), std::size_t{4}};
  }
  if (c == 'U') {
    auto v = Hex(s, at + 2, 8);
    if (!v || *v > 0x10FFFF || IsSurrogate(*v)) return std::nullopt;
    AppendRune(out, *v);
    return std::pair{std::move(out), std::size_t{10}};
  }
  if (c != 'u') return std::nullopt;
  auto v = Hex(s, at + 2, 4);
  if (!v) return std::nullopt;
  std::size_t size = 6;
  char32_t rune = *v;
  if (rune >= 0xD800 && rune <= 0xDBFF && at + 7 < s.size() && s[at + 6] == '\\' &&
      s[at + 7] == 'u') {
    auto low = Hex(s, at + 8, 4);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      rune = 0x10000 + ((rune - 0xD800) << 10) + (*low - 0xDC00);
      size = 12;
    }
  }
  AppendRune(out, rune);  // a lone surrogate becomes U+FFFD
  return std::pair{std::move(out), size};
}

}  // namespace

// With a parent, text has to be the parent's decoded text, since Source hands this text's offsets
// on to it. Only the pointer is kept, so the parent must outlive the result.
DecodedText DecodedText::Decode(std::string_view text, Kind kind, const DecodedText* parent) {
  DecodedText d;
  d.parent_ = parent;
  d.text_.reserve(text.size());
  // At most one piece for each escape's sign: no growing, no copy of a
  // large list while it grows.
  d.pieces_.reserve(static_cast<std::size_t>(
      std::count(text.begin(), text.end(), kind == Kind::kEscapes ? '\\' : '%')));
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    std::optional<std::pair<std::string, std::size_t>> escape;
    if (kind == Kind::kEscapes && c == '\\') {
      escape = Escape(text, i);
    } else if (kind != Kind::kEscapes && c == '%') {
      if (auto v = Hex(text, i + 1, 2))
        escape = std::pair{std::string(1, static_cast<char>(*v)), 3};
    } else if (kind == Kind::kForm && c == '+') {
      c = ' ';  // one byte for one: no piece needed
    }
    // A sign that starts no valid escape, as in "%zz", is copied like any other byte, so outside
    // the pieces one decoded byte always matches one source byte.
    if (!escape) {
      d.text_ += c;
      ++i;
      continue;
    }
    // Pieces are appended in text order and none is empty, so their at values rise strictly; the
    // binary search in OwnByte relies on this.
    d.pieces_.push_back(Piece{.at = static_cast<std::uint32_t>(d.text_.size()),
                              .size = static_cast<std::uint32_t>(escape->first.size()),
                              .src = static_cast<std::uint32_t>(i),
                              .src_size = static_cast<std::uint32_t>(escape->second)});
    d.text_ += escape->first;
    i += escape->second;
  }
  return d;
}

ByteRange DecodedText::OwnByte(std::size_t at) const {
  // The last piece that starts at or before at.
  auto next = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                               [](std::size_t pos, const Piece& p) { return pos < p.at; });
  if (next == pieces_.begin()) return {at, at + 1};
  const Piece& p = *std::prev(next);
  if (at < std::size_t{p.at} + p.size) return {p.src, std::size_t{p.src} + p.src_size};
  // Past the piece, bytes run one to one again. For a\nb the piece is at 1, size 1, src 1,
  // src_size 2, so decoded byte 2 comes from 1 + 2 + (2 - 1 - 1) = 3.
  std::size_t src = std::size_t{p.src} + p.src_size + (at - p.at - p.size);
  return {src, src + 1};
}

// The range must not be empty, as its last byte is looked up at end - 1. The result widens to
// whole escapes at each level up to the outermost text: %5Cn, percent-decoded and then unescaped,
// is one line feed whose source is {0, 4}.
ByteRange DecodedText::Source(std::size_t begin, std::size_t end) const {
  ByteRange own{OwnByte(begin).first, OwnByte(end - 1).second};
  return parent_ != nullptr ? parent_->Source(own.first, own.second) : own;
}

// Ranges come in text order, in the outermost text's offsets. A '+' read as a space has no piece
// and so is not listed.
std::vector<ByteRange> DecodedText::EscapeSources() const {
  std::vector<ByteRange> sources;
  sources.reserve(pieces_.size());
  for (const Piece& p : pieces_) {
    ByteRange own{p.src, std::size_t{p.src} + p.src_size};
    sources.push_back(parent_ != nullptr ? parent_->Source(own.first, own.second) : own);
  }
  return sources;
}

}  // namespace base
