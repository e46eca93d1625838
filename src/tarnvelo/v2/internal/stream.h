// The one decoder of streamed App and App-instance answers (not part of the
// client's interface): fed while the answer arrives, as the transport's body
// sink, or with a body read whole. Records go to a visitor as their lines
// complete; the verdict on the whole answer comes at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/message.h"
#include "json/codec.h"
#include "json/lines.h"
#include "tarnvelo/v2/internal/bounded_text.h"
#include "tarnvelo/v2/internal/message_cutter.h"
#include "tarnvelo/v2/types.h"
#include "tarnvelo/v2/visitor.h"

namespace tarnvelo::v2::internal {

// Decodes parsed values as Unmarshal decodes text. It keeps its field-path
// bookkeeping from value to value, so that a stream of many small values
// does not allocate it anew for each.
class ValueDecoder {
 public:
  // filter: the members stored (nullptr: all); it must outlive the decoder.
  explicit ValueDecoder(const json::MemberFilter* filter = nullptr) : state_(filter) {}

  template <class T>
  base::Status Decode(const json::Value& value, T& out) {
    if (state_.error()) state_ = json::DecodeState(state_.filter());
    json::ReadValue(value, out, state_);
    if (state_.error()) return base::Fail(*state_.error());
    return {};
  }

 private:
  json::DecodeState state_;
};

// T is App or AppInstance.
template <class T>
class StreamDecoder final : public http::BodySink {
 public:
  // window: the bytes held for a line that a piece of the body cuts; held:
  // once a line held so grows past this many bytes, its message is kept
  // from there on only up to this many bytes as written, the rest counted
  // (a body read whole is in memory already and decoded whole).
  explicit StreamDecoder(RecordVisitor<T>& visitor,
                         std::size_t window = json::JSONLineReader::kDefaultWindow,
                         std::size_t held = kHeldTextBytes);

  // Takes the body of an answer below 400 (the others are judged by their
  // status); the visitor starts over for every answer.
  bool Begin(const http::Response& head) override;
  // REQUIRES: Begin took this answer's body (returned true): it restarts
  // the decoding for each answer.
  base::Status Write(std::string_view bytes) override;

  // The verdict once the exchange is over: the first decoding failure, the
  // failure that cut the body ("failed to read response body: ..."), or the
  // stream's own error (an APIError); success when the whole answer was
  // read and is good. A response whose body Begin did not take is decoded
  // from its Body. Every message of the answer counts for the verdict,
  // however little of it the error keeps.
  base::Status Finish(const http::Response& resp);

 private:
  enum class LineKind { kRecord, kMessage, kResult };

  void Restart();
  base::Status OnValue(const json::Value& value);
  // Decodes a value as a line into line_ (and result_), without acting on it.
  base::Result<LineKind> Classify(const json::Value& value);
  void Apply(LineKind kind);
  // cut: the message's whole size when the cutter cut it.
  void KeepMessage(const std::string& message, std::optional<std::uint64_t> cut);
  // Writes bytes to the line reader, through the cutter while a line that
  // it holds has grown long.
  base::Status Read(std::string_view bytes);
  base::Status TakeDeferred();
  // The error of a reading that the line reader ended.
  base::Status ReadingFailed(const base::Error& err);
  base::Status Verdict(int status);

  RecordVisitor<T>& visitor_;
  std::size_t held_;
  MessageCutter cutter_;
  bool cutting_ = false;
  json::JSONLineReader reader_;
  std::uint64_t objects_ = 0;      // the top-level objects handed on
  MessageCutter::Cuts line_cuts_;  // of the line being judged
  // What the visitor reads and the line's message, which judges the line.
  std::optional<json::MemberFilter> filter_;
  ValueDecoder decoder_;
  bool taken_ = false;
  std::size_t values_ = 0;
  // Reused from line to line, so that decoding allocates only for text
  // longer than any before it.
  Response<T> line_;
  ResultResponse result_;

  // A body whose first value is an array or null may be that one JSON array
  // of records, which is known only at its end; until then the value waits
  // as both readings: the list, and the line it is otherwise.
  bool deferred_ = false;
  std::optional<std::vector<T>> deferred_list_;
  base::Result<LineKind> deferred_kind_ = LineKind::kRecord;
  Response<T> deferred_line_;

  // The stream's own failure: a marker text, or a result line with an
  // error code (App instances), or any message line (Apps). The result's
  // message is held as the cutter left it, and cut to its bound at the end.
  bool failed_ = false;
  bool saw_message_ = false;
  std::int64_t error_code_ = 0;
  std::string error_message_;
  std::optional<std::uint64_t> error_message_cut_;
  // The first messages, whole while they fit in kMaxKeptTextBytes, the one
  // that does not fit cut to the room left; the others are only counted.
  std::vector<std::string> messages_;
  std::size_t message_bytes_ = 0;  // of messages_
  std::size_t messages_left_out_ = 0;
  std::optional<base::Error> error_;
};

// Every record of an answer, in order.
template <class T>
class Collect final : public RecordVisitor<T> {
 public:
  void Reset() override { records.clear(); }
  void Visit(const T& record) override { records.push_back(record); }
  std::vector<T> records;
};

// The first record of an answer.
template <class T>
class First final : public RecordVisitor<T> {
 public:
  void Reset() override { record.reset(); }
  void Visit(const T& r) override {
    if (!record) record = r;
  }
  std::optional<T> record;
};

// No record: an answer read for its errors only.
template <class T>
class Discard final : public RecordVisitor<T> {
 public:
  void Reset() override {}
  void Visit(const T&) override {}
};

}  // namespace tarnvelo::v2::internal
