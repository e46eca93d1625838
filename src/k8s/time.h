// Kubernetes time stamps: Time (written at second precision) and MicroTime
// (written with microseconds), both RFC 3339 in UTC, with their JSON hooks.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/fwd.h"

namespace k8s {

namespace detail {
// Go's zero time, 0001-01-01T00:00:00Z, in seconds from the Unix epoch.
inline constexpr std::int64_t kZeroTimeSeconds = -62135596800;

// RFC 3339 with any number of fractional digits (nanoseconds kept) and an
// offset of "Z" or +hh:mm / -hh:mm.
base::Status ParseRFC3339(std::string_view text, std::int64_t& seconds, std::int32_t& nanos);
// The UTC text with `digits` fractional digits (0 or 6); fails for a year
// outside 0000..9999.
base::Result<std::string> FormatRFC3339(std::int64_t seconds, std::int32_t nanos, int digits);
void WriteTime(json::Writer& w, std::int64_t seconds, std::int32_t nanos, int digits);
bool ReadTime(const json::Value& v, std::int64_t& seconds, std::int32_t& nanos,
              json::DecodeState& st);
}  // namespace detail

// An instant with nanoseconds. The default value is the zero time, which
// means "unset": it is written as null and omitzero leaves it out.
template <int Digits>
class BasicTime {
 public:
  BasicTime() = default;
  static BasicTime FromUnix(std::int64_t seconds, std::int32_t nanos = 0) {
    BasicTime t;
    t.seconds_ = seconds + nanos / 1'000'000'000;
    t.nanos_ = nanos % 1'000'000'000;
    if (t.nanos_ < 0) {
      t.nanos_ += 1'000'000'000;
      --t.seconds_;
    }
    return t;
  }
  static base::Result<BasicTime> Parse(std::string_view text) {
    BasicTime t;
    if (auto st = detail::ParseRFC3339(text, t.seconds_, t.nanos_); !st)
      return base::Fail(st.error());
    return t;
  }

  bool IsZero() const { return seconds_ == detail::kZeroTimeSeconds && nanos_ == 0; }
  std::int64_t UnixSeconds() const { return seconds_; }
  std::int32_t Nanoseconds() const { return nanos_; }
  // The text that JSON carries, e.g. "2025-01-31T12:00:00Z" for Time.
  base::Result<std::string> Format() const {
    return detail::FormatRFC3339(seconds_, nanos_, Digits);
  }

  auto operator<=>(const BasicTime&) const = default;

  friend void JsonWrite(json::Writer& w, const BasicTime& t) {
    detail::WriteTime(w, t.seconds_, t.nanos_, Digits);
  }
  friend bool JsonRead(const json::Value& v, BasicTime& out, json::DecodeState& st) {
    return detail::ReadTime(v, out.seconds_, out.nanos_, st);
  }
  friend bool JsonIsZero(const BasicTime& t) { return t.IsZero(); }

 private:
  std::int64_t seconds_ = detail::kZeroTimeSeconds;  // from the Unix epoch
  std::int32_t nanos_ = 0;                           // 0 .. 999999999
};

using Time = BasicTime<0>;
using MicroTime = BasicTime<6>;

}  // namespace k8s
