// The JSON line reader: values found where they lie in each piece, the
// rest of a cut value held in the window until its end arrives.
#include "json/lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace json {
namespace {

constexpr std::size_t kNone = json::ValueEndScanner::kNotYet;

// Where the line of piece from begin to newline ends, without its trailing
// white space (a CR of a CRLF among it).
std::size_t LineEnd(std::string_view piece, std::size_t begin, std::size_t newline) {
  while (newline > begin && json::IsSpace(piece[newline - 1])) --newline;
  return newline;
}

base::Error DecodeError(const base::Error& cause) {
  return base::Wrap("failed to decode JSON line", cause);
}

// The error of a value that does not parse. One that the body's end cuts
// is "unexpected EOF", as Go's stream decoder says it: the reader parses
// such a value to tell that from a syntax error inside it.
base::Error InvalidValue(const base::Error& err) {
  if (base::Is(err, json::ErrUnexpectedEnd())) {
    return DecodeError(json::ErrUnexpectedEOF());
  }
  return DecodeError(err);
}

}  // namespace

JSONLineReader::JSONLineReader(std::size_t window, std::size_t max_value)
    : window_(window), max_value_(max_value) {}

void JSONLineReader::Reset() {
  ReleaseHeld();
  failed_ = false;
  finished_ = false;
}

void JSONLineReader::ReleaseHeld() {
  held_.clear();
  // A value longer than the window leaves no more than the window behind.
  if (held_.capacity() > window_) std::string().swap(held_);
  scan_ = json::ValueEndScanner{};
}

base::Status JSONLineReader::Hold(std::string_view bytes) {
  if (held_.size() + bytes.size() > max_value_) {
    failed_ = true;
    return base::Fail(
        DecodeError(base::Error(fmt::format("a value is longer than {} bytes", max_value_))));
  }
  if (held_.empty() && held_.capacity() < window_) held_.reserve(window_);
  held_.append(bytes);
  return {};
}

base::Status JSONLineReader::Emit(std::string_view raw, JSONValueHandler handler) {
  if (raw.size() > max_value_) {
    failed_ = true;
    return base::Fail(
        DecodeError(base::Error(fmt::format("a value is longer than {} bytes", max_value_))));
  }
  auto parsed = parser_.Parse(raw);
  if (!parsed) {
    failed_ = true;
    return base::Fail(InvalidValue(parsed.error()));
  }
  return Deliver(raw, *parsed, handler);
}

base::Status JSONLineReader::Deliver(std::string_view raw, const json::Value& value,
                                     JSONValueHandler handler) {
  auto st = handler(raw, value);
  if (!st) failed_ = true;
  return st;
}

std::size_t JSONLineReader::Batch(std::string_view piece, std::size_t pos, std::size_t& batch_end,
                                  JSONValueHandler handler, base::Status& st) {
  // The whole lines from pos within the window; one stage 1 over them all
  // costs less than one for each line.
  std::size_t span = std::min(window_, piece.size() - pos);
  const void* last = memrchr(piece.data() + pos, '\n', span);
  if (last == nullptr) {
    // A line longer than the window: the line path takes it.
    const void* nl = std::memchr(piece.data() + pos + span, '\n', piece.size() - pos - span);
    batch_end = nl == nullptr ? piece.size() : static_cast<const char*>(nl) - piece.data() + 1;
    return 0;
  }
  batch_end = static_cast<const char*>(last) - piece.data() + 1;
  return parser_.ParseLines(piece.substr(pos, batch_end - pos), piece.size() - batch_end,
                            [&](std::string_view raw, const json::Value& value) {
                              // The line path gives the error of a value beyond the bound.
                              if (raw.size() > max_value_) return false;
                              st = Deliver(raw, value, handler);
                              return st.has_value();
                            });
}

base::Status JSONLineReader::Consume(std::string_view piece, bool last, JSONValueHandler handler) {
  std::size_t pos = 0;
  // The next line break at or after pos (piece.size() for none), and the
  // end of a line that did not parse as one value: the values before it are
  // found by scanning, so that a line of many values is not parsed whole
  // once for each of them.
  std::size_t newline = 0;
  std::size_t scan_until = 0;
  // The end of the lines last taken as a batch, or of the line too long for
  // one: before it the line path below goes on where the batch stopped.
  std::size_t batch_end = 0;
  for (;;) {
    while (pos < piece.size() && json::IsSpace(piece[pos])) ++pos;
    if (pos == piece.size()) return {};
    if (pos >= batch_end) {
      base::Status st;
      pos += Batch(piece, pos, batch_end, handler, st);
      if (!st) return st;
      continue;
    }
    // Most answers hold one value per line. A line break never stands
    // inside a JSON string, so when the rest of the line parses as one
    // value, that is the value.
    if (pos >= scan_until) {
      if (newline < pos) {
        const void* nl = std::memchr(piece.data() + pos, '\n', piece.size() - pos);
        newline = nl == nullptr ? piece.size() : static_cast<const char*>(nl) - piece.data();
      }
      if (newline < piece.size()) {
        std::size_t end = LineEnd(piece, pos, newline);
        auto line = piece.substr(pos, end - pos);
        if (line.size() <= max_value_) {
          if (auto parsed = parser_.Parse(line)) {
            if (auto st = Deliver(line, *parsed, handler); !st) return st;
            pos = newline;
            continue;
          }
        }
        scan_until = newline;
      }
    }
    // Several values on a line, one value over many lines, a syntax error,
    // or a value that the piece cuts: the value's end as Go's decoder finds
    // it. At the body's end, the rest of it is the value, whole or cut, and
    // parsing it tells which.
    json::ValueEndScanner scan;
    std::size_t n = scan.Scan(piece.substr(pos));
    if (n == kNone) {
      if (!last) {
        scan_ = scan;
        return Hold(piece.substr(pos));
      }
      n = piece.size() - pos;
    }
    if (auto st = Emit(piece.substr(pos, n), handler); !st) return st;
    pos += n;
  }
}

base::Status JSONLineReader::Write(std::string_view piece, JSONValueHandler handler) {
  assert(!finished_);
  if (failed_) return base::Fail(DecodeError(base::Error("the reading ended at an earlier error")));
  if (!held_.empty()) {
    // A line that the last piece cut mostly ends at this piece's first line
    // break: when the held bytes and the rest of that line parse as one
    // value, that is the value, as in Consume; anything else takes the scan.
    if (const void* nl = std::memchr(piece.data(), '\n', piece.size())) {
      std::size_t newline = static_cast<const char*>(nl) - piece.data();
      std::size_t end = LineEnd(piece, 0, newline);
      std::size_t held = held_.size();
      if (held + end <= max_value_) {
        held_.append(piece.data(), end);
        if (auto parsed = parser_.Parse(held_)) {
          auto st = Deliver(held_, *parsed, handler);
          ReleaseHeld();
          if (!st) return st;
          return Consume(piece.substr(newline), false, handler);
        }
        held_.resize(held);
      }
    }
    std::size_t n = scan_.Scan(piece);
    if (n == kNone) return Hold(piece);
    if (auto st = Hold(piece.substr(0, n)); !st) return st;
    auto st = Emit(held_, handler);
    ReleaseHeld();
    if (!st) return st;
    piece.remove_prefix(n);
  }
  return Consume(piece, false, handler);
}

base::Status JSONLineReader::Finish(std::string_view piece, JSONValueHandler handler) {
  assert(!finished_);
  finished_ = true;
  if (failed_) return base::Fail(DecodeError(base::Error("the reading ended at an earlier error")));
  if (!held_.empty()) {
    std::size_t n = scan_.Scan(piece);
    if (n == kNone) n = piece.size();
    if (auto st = Hold(piece.substr(0, n)); !st) return st;
    auto st = Emit(held_, handler);
    ReleaseHeld();
    if (!st) return st;
    piece.remove_prefix(n);
  }
  return Consume(piece, true, handler);
}

base::Status ParseJSONValues(std::string_view body, JSONValueHandler handler) {
  JSONLineReader reader;
  return reader.Finish(body, handler);
}

base::Status ParseJSONLines(std::string_view body,
                            base::FunctionRef<base::Status(std::string_view raw)> handler) {
  return ParseJSONValues(body,
                         [&](std::string_view raw, const json::Value&) { return handler(raw); });
}

}  // namespace json
