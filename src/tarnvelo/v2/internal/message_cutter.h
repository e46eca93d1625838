// Cuts the message of each line of a streamed answer while it arrives, so
// that a message without end costs no more than the first bytes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/function_ref.h"

namespace tarnvelo::v2::internal {

// Hands a stream of JSON values on as it came, except for the text of each
// line's message: the string "message" in the object that a top-level
// object's "data" or "result" member holds (the names matched as the
// decoder matches them). That string is passed on up to its first `held`
// bytes as written, and closed; the rest is dropped and only counted. The
// structure around it is left as it is, so that every line reads as it
// would have, but for the length of its message. A dropped part that holds
// what a string cannot (a control byte, an escape that is none) is passed
// on from there, so that the reading fails on it as it would have.
//
// It reads every byte, so the decoder sets it to work only on a line that
// has grown long, from where that line stands.
class MessageCutter {
 public:
  using Sink = base::FunctionRef<base::Status(std::string_view bytes)>;

  // The messages of one line that were cut: the size of each in bytes, as
  // decoded, before the cut.
  struct Cuts {
    std::optional<std::uint64_t> data, result;
  };

  explicit MessageCutter(std::size_t held) : held_(held) {}

  // Starts over inside a stream: begun is the first part of a value that
  // was passed on already (from the value's first byte), objects the count
  // of top-level objects before it.
  void Begin(std::string_view begun, std::uint64_t objects);
  // The next piece of the stream; what is kept of it goes to sink, in
  // pieces, and a sink error ends the call and is returned.
  base::Status Write(std::string_view bytes, Sink sink);
  // The cuts of the top-level object with this ordinal (the first is 1),
  // once its closing bracket has been passed on; earlier ones are dropped.
  Cuts TakeCuts(std::uint64_t object) {
    // Inline for the common answer, in which no line was ever cut.
    return lines_.empty() ? Cuts{} : TakeLineCuts(object);
  }

 private:
  enum class Member : unsigned char { kOther, kData, kResult };
  enum class Text : unsigned char { kNone, kPlain, kKey, kMessage };

  Cuts TakeLineCuts(std::uint64_t object);

  // Each returns the index of the next byte to look at.
  std::size_t Structure(std::string_view bytes, std::size_t i);
  std::size_t SkipString(std::string_view bytes, std::size_t i);
  std::size_t Key(std::string_view bytes, std::size_t i);
  // from: the first byte of bytes not yet passed on.
  std::size_t Message(std::string_view bytes, std::size_t i, std::size_t& from, Sink sink,
                      base::Status& st);
  void Open(bool object);
  void Close();
  void StartString();
  void KeyEnded();
  enum class Byte : unsigned char { kText, kEnd, kInvalid };
  Byte MessageByte(char c);
  void CountCodePoint();

  std::size_t held_;
  bool begun_ = false;  // Begin: reading what was passed on already
  // Nesting: the depth, whether depth 1 is an object and depth 2 the object
  // of a "data" or "result" member, and where in them a key comes next.
  std::size_t depth_ = 0;
  bool top_object_ = false;
  bool inner_object_ = false;
  bool key_next1_ = false;
  bool key_next2_ = false;
  Member member_ = Member::kOther;
  bool message_member_ = false;
  // The string being read.
  Text text_ = Text::kNone;
  bool escaped_ = false;  // kPlain, kKey: the next byte is escaped
  std::string key_;       // kKey: as written, up to a length that can match
  // kMessage: its bytes as written that were kept, its size as decoded,
  // whether bytes are being dropped, and the escape being read: its bytes
  // so far, the code point of a \u escape, and whether the last escape was
  // a high surrogate that a low one may complete.
  std::size_t kept_ = 0;
  std::uint64_t size_ = 0;
  bool dropping_ = false;
  bool cut_ = false;
  std::string escape_;
  std::uint32_t code_point_ = 0;
  bool high_surrogate_ = false;
  // The lines: the count of top-level objects begun, the cuts of the one
  // being read, and those of the lines passed on.
  std::uint64_t objects_ = 0;
  Cuts cuts_;
  std::deque<std::pair<std::uint64_t, Cuts>> lines_;
};

}  // namespace tarnvelo::v2::internal
