// The message cutter: the nesting of each line followed byte by byte, its
// strings skipped, its keys at the two levels that lead to a message
// matched, and a message's bytes past the bound counted instead of passed.
#include "tarnvelo/v2/internal/message_cutter.h"

#include <cstring>

#include "base/unicode.h"
#include "json/reader.h"

namespace tarnvelo::v2::internal {
namespace {

// A key longer than this as written names no member that leads to a
// message, however it is escaped.
constexpr std::size_t kMaxKeyBytes = 64;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key as the decoder reads it: its escapes undone.
std::string DecodedKey(const std::string& written) {
  if (written.find('\\') == std::string::npos) return written;
  json::Parser parser;
  auto value = parser.Parse("\"" + written + "\"");
  if (!value || value->kind() != json::Kind::kString) return {};
  return std::string(value->GetString());
}

}  // namespace

base::Status MessageCutter::Write(std::string_view bytes, Sink sink) {
  std::size_t from = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    switch (text_) {
      case Text::kNone:
        i = Structure(bytes, i);
        break;
      case Text::kPlain:
        i = SkipString(bytes, i);
        break;
      case Text::kKey:
        i = Key(bytes, i);
        break;
      case Text::kMessage: {
        base::Status st;
        i = Message(bytes, i, from, sink, st);
        if (!st) return st;
        break;
      }
    }
  }
  if (dropping_ || from == bytes.size()) return {};
  return sink(bytes.substr(from));
}

void MessageCutter::Begin(std::string_view begun, std::uint64_t objects) {
  *this = MessageCutter(held_);
  objects_ = objects;
  begun_ = true;
  // Nothing of it is passed on, nor dropped: it was passed on already.
  (void)Write(begun, [](std::string_view) { return base::Status(); });
  begun_ = false;
}

MessageCutter::Cuts MessageCutter::TakeLineCuts(std::uint64_t object) {
  while (!lines_.empty() && lines_.front().first < object) lines_.pop_front();
  if (lines_.empty() || lines_.front().first != object) return {};
  Cuts cuts = lines_.front().second;
  lines_.pop_front();
  return cuts;
}

std::size_t MessageCutter::Structure(std::string_view bytes, std::size_t i) {
  for (; i < bytes.size(); ++i) {
    switch (bytes[i]) {
      case '"':
        StartString();
        return i + 1;
      case '{':
        Open(true);
        break;
      case '[':
        Open(false);
        break;
      case '}':
      case ']':
        Close();
        break;
      case ',':
        if (depth_ == 1 && top_object_) {
          key_next1_ = true;
          member_ = Member::kOther;
        } else if (depth_ == 2 && inner_object_) {
          key_next2_ = true;
          message_member_ = false;
        }
        break;
      case ':':
        if (depth_ == 1) key_next1_ = false;
        if (depth_ == 2) key_next2_ = false;
        break;
      default:
        break;
    }
  }
  return i;
}

void MessageCutter::Open(bool object) {
  ++depth_;
  if (depth_ == 1) {
    top_object_ = object;
    key_next1_ = object;
    member_ = Member::kOther;
    if (object) {
      ++objects_;
      cuts_ = {};
    }
  } else if (depth_ == 2) {
    inner_object_ = object && top_object_ && !key_next1_ && member_ != Member::kOther;
    key_next2_ = inner_object_;
    message_member_ = false;
  }
}

// A bracket that closes nothing is left for the reading to fail on.
void MessageCutter::Close() {
  if (depth_ == 0) return;
  --depth_;
  if (depth_ == 1) inner_object_ = false;
  if (depth_ == 0 && top_object_) {
    if (cuts_.data || cuts_.result) lines_.emplace_back(objects_, cuts_);
    top_object_ = false;
  }
}

void MessageCutter::StartString() {
  escaped_ = false;
  if ((depth_ == 1 && top_object_ && key_next1_) || (depth_ == 2 && inner_object_ && key_next2_)) {
    text_ = Text::kKey;
    key_.clear();
  } else if (depth_ == 2 && inner_object_ && message_member_) {
    text_ = Text::kMessage;
    kept_ = 0;
    size_ = 0;
    dropping_ = false;
    cut_ = false;
    escape_.clear();
    high_surrogate_ = false;
  } else {
    text_ = Text::kPlain;
  }
}

std::size_t MessageCutter::SkipString(std::string_view bytes, std::size_t i) {
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      text_ = Text::kNone;
      return i + 1;
    }
  }
  return i;
}

std::size_t MessageCutter::Key(std::string_view bytes, std::size_t i) {
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (!escaped_ && c == '"') {
      KeyEnded();
      text_ = Text::kNone;
      return i + 1;
    }
    escaped_ = !escaped_ && c == '\\';
    if (key_.size() <= kMaxKeyBytes) key_ += c;
  }
  return i;
}

void MessageCutter::KeyEnded() {
  const std::string name = key_.size() > kMaxKeyBytes ? std::string() : DecodedKey(key_);
  if (depth_ == 1) {
    member_ = base::EqualFold(name, "data")     ? Member::kData
              : base::EqualFold(name, "result") ? Member::kResult
                                                : Member::kOther;
  } else {
    message_member_ = base::EqualFold(name, "message");
  }
}

std::size_t MessageCutter::Message(std::string_view bytes, std::size_t i, std::size_t& from,
                                   Sink sink, base::Status& st) {
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (!begun_ && !dropping_ && kept_ >= held_ && escape_.empty() && c != '"') {
      if (i > from) {
        st = sink(bytes.substr(from, i - from));
        if (!st) return bytes.size();
      }
      dropping_ = true;
      cut_ = true;
    }
    switch (MessageByte(c)) {
      case Byte::kText:
        if (!dropping_) ++kept_;
        break;
      case Byte::kEnd: {
        if (dropping_) from = i;  // the closing quote and what follows go on
        dropping_ = false;
        auto& cut = member_ == Member::kData ? cuts_.data : cuts_.result;
        cut = cut_ ? std::optional<std::uint64_t>(size_) : std::nullopt;
        text_ = Text::kNone;
        return i + 1;
      }
      case Byte::kInvalid:
        // From the escape begun on, the bytes go on as they came, so that
        // the reading fails on them.
        if (dropping_) {
          st = sink(escape_);
          if (!st) return bytes.size();
          from = i;
          dropping_ = false;
        }
        text_ = Text::kPlain;
        escaped_ = false;
        return i;
    }
  }
  return i;
}

MessageCutter::Byte MessageCutter::MessageByte(char c) {
  if (escape_.empty()) {
    if (c == '"') return Byte::kEnd;
    if (c == '\\') {
      escape_ = "\\";
      return Byte::kText;
    }
    if (static_cast<unsigned char>(c) < 0x20) return Byte::kInvalid;
    ++size_;
    high_surrogate_ = false;
    return Byte::kText;
  }
  if (escape_.size() == 1) {
    if (c == 'u') {
      escape_ += c;
      code_point_ = 0;
      return Byte::kText;
    }
    if (c == '\0' || std::strchr("\"\\/bfnrt", c) == nullptr) return Byte::kInvalid;
    ++size_;
    high_surrogate_ = false;
    escape_.clear();
    return Byte::kText;
  }
  const int digit = HexValue(c);
  if (digit < 0) return Byte::kInvalid;
  code_point_ = code_point_ * 16 + static_cast<std::uint32_t>(digit);
  escape_ += c;
  if (escape_.size() == 6) {
    CountCodePoint();
    escape_.clear();
  }
  return Byte::kText;
}

// A \u escape's bytes as decoded: a high surrogate and the low one after it
// are one character of 4 bytes; a surrogate alone reads as U+FFFD.
void MessageCutter::CountCodePoint() {
  const std::uint32_t cp = code_point_;
  if (cp >= 0xDC00 && cp <= 0xDFFF && high_surrogate_) {
    size_ += 1;
    high_surrogate_ = false;
    return;
  }
  high_surrogate_ = cp >= 0xD800 && cp <= 0xDBFF;
  size_ += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

}  // namespace tarnvelo::v2::internal
