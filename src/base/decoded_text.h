// A text with its escapes decoded, and the way back from every decoded byte
// to the bytes of the original text that it came from. The masking of
// secrets searches these views, so that one search finds a secret however
// its characters are escaped, in any mix with raw ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// A half-open byte range [first, second) of a text.
using ByteRange = std::pair<std::size_t, std::size_t>;

class DecodedText {
 public:
  enum class Kind {
    // The escapes of JSON (\" \\ \/ \b \f \n \r \t \uXXXX, surrogate pairs
    // joined, a lone surrogate read as U+FFFD) and those that Go's %q adds
    // (\a \v \xHH \UXXXXXXXX), hexadecimal digits in either case. Any other
    // backslash stays as it is.
    kEscapes,
    // %HH in either case as the byte it stands for.
    kPercent,
    // As kPercent, and '+' as a space (HTML form encoding).
    kForm,
  };

  // text (at most kMaxText bytes) decoded by kind. When text is itself
  // parent's decoded text, the ranges given back are ranges of parent's
  // original; parent must outlive the result.
  static DecodedText Decode(std::string_view text, Kind kind, const DecodedText* parent = nullptr);

  const std::string& text() const { return text_; }
  // Whether an escape was decoded (for kForm, a '+' may still have been).
  bool decoded_any() const { return !pieces_.empty(); }
  // The range of the original text that the decoded bytes [begin, end)
  // stand for; begin < end <= text().size().
  ByteRange Source(std::size_t begin, std::size_t end) const;
  // The original ranges of the escapes it decoded, in order; none overlaps
  // another.
  std::vector<ByteRange> EscapeSources() const;

  // The longest text Decode takes; a longer one is left to the plain search.
  static constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();

 private:
  // Decoded bytes [at, at + size) stand for the bytes [src, src + src_size)
  // of the text that was decoded. Between pieces, bytes stand for
  // themselves, one for one. Kept small: a text of escapes has one a byte
  // or two.
  struct Piece {
    std::uint32_t at, size, src, src_size;
  };
  // The source of the decoded byte at, in the text that was decoded.
  ByteRange OwnByte(std::size_t at) const;

  std::string text_;
  std::vector<Piece> pieces_;
  const DecodedText* parent_ = nullptr;
};

}  // namespace base
