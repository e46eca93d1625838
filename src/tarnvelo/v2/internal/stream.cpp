// The stream decoder: each value parsed once where it lies, decoded into a
// line record that is reused, and judged as a data, message or result line.
#include "tarnvelo/v2/internal/stream.h"

#include <fmt/format.h>

#include <cassert>
#include <type_traits>

namespace tarnvelo::v2::internal {
namespace {

// The status texts that mark a failed App-instance action. Even written
// all in \u escapes, none is long enough for the cutter to cut.
bool IsFailureMarker(std::string_view message) {
  return message == "CreateError" || message == "UpdateError" || message == "DeleteError";
}

// Empties a record as a fresh one is empty, but keeps the room its texts
// have, so that the next line's texts fit without allocating.
template <class V>
void ClearKeepingRoom(V& v) {
  if constexpr (json::PlainRecord<V>) {
    std::apply([&](const auto&... f) { (ClearKeepingRoom(v.*(f.member)), ...); },
               JsonFields(static_cast<const V*>(nullptr)));
  } else if constexpr (std::is_same_v<V, json::RawJson>) {
    v.text.clear();
  } else if constexpr (requires { v.clear(); }) {
    v.clear();
  } else if constexpr (requires { v.reset(); }) {
    v.reset();
  } else {
    v = V{};
  }
}

static_assert(kHeldTextBytes >= 6 * std::string_view("CreateError").size());

}  // namespace

// The visitor's filter, with the members that the decoder reads itself.
template <class T>
std::optional<json::MemberFilter> FilterOf(const RecordVisitor<T>& visitor) {
  const json::MemberFilter* reads = visitor.Reads();
  if (reads == nullptr) return std::nullopt;
  json::MemberFilter filter = *reads;
  if (filter.Names<T>()) filter.Keep<T>("message");
  return filter;
}

template <class T>
StreamDecoder<T>::StreamDecoder(RecordVisitor<T>& visitor, std::size_t window, std::size_t held)
    : visitor_(visitor),
      held_(held),
      cutter_(held),
      reader_(window),
      filter_(FilterOf(visitor)),
      decoder_(filter_ ? &*filter_ : nullptr) {}

template <class T>
void StreamDecoder<T>::Restart() {
  cutting_ = false;
  reader_.Reset();
  values_ = 0;
  objects_ = 0;
  deferred_ = false;
  deferred_list_.reset();
  failed_ = false;
  saw_message_ = false;
  error_code_ = 0;
  error_message_.clear();
  error_message_cut_.reset();
  messages_.clear();
  message_bytes_ = 0;
  messages_left_out_ = 0;
  error_.reset();
  visitor_.Reset();
}

template <class T>
bool StreamDecoder<T>::Begin(const http::Response& head) {
  Restart();
  taken_ = head.StatusCode < 400;
  return taken_;
}

// A line held whole costs what it holds: once one grows past held_, the
// cutter takes over from where it stands until no line is held.
template <class T>
base::Status StreamDecoder<T>::Read(std::string_view bytes) {
  auto handler = [this](std::string_view, const json::Value& value) { return OnValue(value); };
  if (!cutting_) {
    auto st = reader_.Write(bytes, handler);
    if (st && reader_.held() > held_) {
      cutter_.Begin(reader_.held_value(), objects_);
      cutting_ = true;
    }
    return st;
  }
  auto st =
      cutter_.Write(bytes, [&](std::string_view kept) { return reader_.Write(kept, handler); });
  if (reader_.held() == 0) cutting_ = false;
  return st;
}

template <class T>
base::Status StreamDecoder<T>::Write(std::string_view bytes) {
  assert(taken_);
  auto st = Read(bytes);
  if (!st) {
    st = ReadingFailed(st.error());
    error_ = st.error();
  }
  return st;
}

// The reader fails only after it has handed on every value before the
// failure; a first value that still waits to be known as a list or a line
// was handed on too, so that its failure as a line comes first, as Go's
// decoder returns each value before it reads what follows.
template <class T>
base::Status StreamDecoder<T>::ReadingFailed(const base::Error& err) {
  if (deferred_) {
    if (auto st = TakeDeferred(); !st) return st;
  }
  return base::Fail(err);
}

template <class T>
base::Result<typename StreamDecoder<T>::LineKind> StreamDecoder<T>::Classify(
    const json::Value& value) {
  if constexpr (std::is_same_v<T, AppInstance>) {
    // A data line names no member of a result line, and is not read as one.
    // A line whose result cannot be read fails as any line that cannot
    // be read: read as a data line, it would hide an error. So does a
    // result with an error code and no message.
    if (!json::NamesNoMemberOf<ResultResponse>(value)) {
      ClearKeepingRoom(result_);
      if (auto st = decoder_.Decode(value, result_); !st) return base::Fail(st.error());
      if (!result_.GetMessage().empty() || result_.IsError()) return LineKind::kResult;
    }
  }
  ClearKeepingRoom(line_);
  if (auto st = decoder_.Decode(value, line_); !st) return base::Fail(st.error());
  return line_.HasData() ? LineKind::kRecord : LineKind::kMessage;
}

template <class T>
void StreamDecoder<T>::Apply(LineKind kind) {
  switch (kind) {
    case LineKind::kResult:
      // A result line below 400 changes nothing; a later error replaces an
      // earlier one.
      if (result_.IsError()) {
        failed_ = true;
        error_code_ = result_.GetCode();
        error_message_ = result_.GetMessage();
        error_message_cut_ = line_cuts_.result;
      }
      break;
    case LineKind::kRecord:
      visitor_.Visit(line_.Data);
      break;
    case LineKind::kMessage:
      if constexpr (std::is_same_v<T, AppInstance>) {
        if (IsFailureMarker(line_.Data.GetMessage())) failed_ = true;
      }
      KeepMessage(line_.Data.msg.Message, line_cuts_.data);
      break;
  }
}

// The messages are kept in order while they fit; the first that does not is
// kept cut to the room left, and every later one is only counted.
template <class T>
void StreamDecoder<T>::KeepMessage(const std::string& message, std::optional<std::uint64_t> cut) {
  saw_message_ = true;
  if (message_bytes_ >= kMaxKeptTextBytes) {
    ++messages_left_out_;
    return;
  }
  const std::size_t room = kMaxKeptTextBytes - message_bytes_;
  if (!cut && message.size() <= room) {
    messages_.push_back(message);
    message_bytes_ += message.size();
    return;
  }
  messages_.push_back(CutText(message, room, cut.value_or(message.size())));
  message_bytes_ = kMaxKeptTextBytes;
}

template <class T>
base::Status StreamDecoder<T>::OnValue(const json::Value& value) {
  ++values_;
  if (values_ == 1 && (value.kind() == json::Kind::kArray || value.kind() == json::Kind::kNull)) {
    deferred_ = true;
    std::vector<T> list;
    if (decoder_.Decode(value, list)) deferred_list_ = std::move(list);
    // An array never reads as a line record and null reads as an empty
    // data line, so the line reading needs no result line kept.
    deferred_kind_ = Classify(value);
    if (deferred_kind_) deferred_line_ = line_;
    return {};
  }
  if (deferred_) {
    if (auto st = TakeDeferred(); !st) return st;
  }
  line_cuts_ =
      value.kind() == json::Kind::kObject ? cutter_.TakeCuts(++objects_) : MessageCutter::Cuts{};
  auto kind = Classify(value);
  if (!kind) return base::Fail(kind.error());
  Apply(*kind);
  return {};
}

// More values follow the first: it was a line.
template <class T>
base::Status StreamDecoder<T>::TakeDeferred() {
  deferred_ = false;
  deferred_list_.reset();
  if (!deferred_kind_) return base::Fail(deferred_kind_.error());
  line_ = std::move(deferred_line_);
  line_cuts_ = {};  // an array or null: no line's message to cut
  Apply(*deferred_kind_);
  return {};
}

template <class T>
base::Status StreamDecoder<T>::Verdict(int status) {
  if (deferred_ && deferred_list_) {
    // The whole body was one array of records.
    deferred_ = false;
    for (const T& record : *deferred_list_) visitor_.Visit(record);
    deferred_list_.reset();
  } else if (deferred_) {
    if (auto st = TakeDeferred(); !st) return st;
  }
  bool failed = std::is_same_v<T, AppInstance> ? failed_ : saw_message_;
  if (!failed) return {};
  APIError err;
  err.StatusCode = status;
  err.Messages = std::move(messages_);
  if (messages_left_out_ > 0) {
    err.Messages.push_back(fmt::format("({} more message{} not kept)", messages_left_out_,
                                       messages_left_out_ == 1 ? "" : "s"));
  }
  if (error_code_ > 0) {
    err.StatusCode = error_code_;
    err.Code = fmt::format("{}", error_code_);
  }
  if (error_message_cut_ || error_message_.size() > kMaxKeptTextBytes) {
    const std::uint64_t size = error_message_cut_.value_or(error_message_.size());
    error_message_ = CutText(std::move(error_message_), kMaxKeptTextBytes, size);
  }
  if (!error_message_.empty()) {
    err.Messages.insert(err.Messages.begin(), std::move(error_message_));
  }
  return base::Fail(err.ToError());
}

template <class T>
base::Status StreamDecoder<T>::Finish(const http::Response& resp) {
  auto handler = [this](std::string_view, const json::Value& value) { return OnValue(value); };
  if (!taken_) {
    if (resp.BodyError) {
      return base::Fail(base::Wrap("failed to read response body", *resp.BodyError));
    }
    Restart();
    if (auto st = reader_.Finish(resp.Body, handler); !st) return ReadingFailed(st.error());
    return Verdict(resp.StatusCode);
  }
  // A decoding failure ended the transfer; the transfer's own failure
  // counts only when decoding had none.
  if (error_) return base::Fail(*error_);
  if (resp.BodyError) {
    return base::Fail(base::Wrap("failed to read response body", *resp.BodyError));
  }
  if (auto st = reader_.Finish({}, handler); !st) return ReadingFailed(st.error());
  return Verdict(resp.StatusCode);
}

template class StreamDecoder<App>;
template class StreamDecoder<AppInstance>;

}  // namespace tarnvelo::v2::internal
