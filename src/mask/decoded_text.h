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

namespace mask {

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
    // Runs of at least kMinBase64 base64 digits of either alphabet, in
    // lines too (a line break between two digits), and their padding, as
    // the bytes they encode where these are text (valid UTF-8 without
    // control bytes but tabs and line breaks). Its escapes are none: a mask may take part of
    // a run, and takes of a run only the digits that the bytes found fill
    // alone (all of them up to a run's end).
    kBase64,
  };

  // text (at most kMaxText bytes) decoded by kind. When text is itself
  // parent's decoded text, the ranges given back are ranges of parent's
  // original; parent must outlive the result.
  static DecodedText Decode(std::string_view text, Kind kind, const DecodedText* parent = nullptr);

  const std::string& text() const { return text_; }
  Kind kind() const { return kind_; }
  // Whether an escape was decoded (for kForm, a '+' may still have been).
  bool decoded_any() const { return !pieces_.empty(); }
  // The range of the original text that the decoded bytes [begin, end)
  // stand for, begin < end <= text().size(); empty when they fill no base64
  // digit alone.
  ByteRange Source(std::size_t begin, std::size_t end) const;
  // The original ranges of the escapes it decoded, in order; none overlaps
  // another. None when it or a view it was decoded from is base64.
  std::vector<ByteRange> EscapeSources() const;
  // Whether it or a view it was decoded from is base64: bytes that may be
  // any bytes, which only long forms are searched in.
  bool FromBase64() const;

  // The longest text Decode takes; a longer one is left to the plain search.
  static constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();
  // The fewest digits a base64 run is decoded from.
  static constexpr std::size_t kMinBase64 = 16;

 private:
  // Decoded bytes [at, at + size) stand for the bytes [src, src + src_size)
  // of the text that was decoded. Between pieces, bytes stand for
  // themselves, one for one. Kept small: a text of escapes has one a byte
  // or two.
  struct Piece {
    std::uint32_t at, size, src, src_size;
  };
  // The digits of base64 runs from digit on lie at src on, one a byte, up
  // to the next line's.
  struct Line {
    std::uint32_t digit, src;
  };
  static DecodedText DecodeBase64(std::string_view text);
  // The source of the decoded byte at, in the text that was decoded.
  ByteRange OwnByte(std::size_t at) const;
  // Source in the text that was decoded.
  ByteRange OwnRange(std::size_t begin, std::size_t end) const;
  // The piece (a base64 run) that holds the decoded byte at, or null.
  const Piece* RunHolding(std::size_t at) const;
  std::size_t DigitSource(std::size_t digit) const;

  Kind kind_ = Kind::kEscapes;
  std::string text_;
  std::vector<Piece> pieces_;
  // kBase64: each piece's first digit, counted over all runs; the lines.
  std::vector<std::uint32_t> first_digits_;
  std::vector<Line> lines_;
  const DecodedText* parent_ = nullptr;
};

}  // namespace mask
