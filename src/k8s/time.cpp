// RFC 3339 reading and writing for Time and MicroTime.
#include "k8s/time.h"

#include <fmt/format.h>

#include <chrono>

#include "base/quote.h"
#include "json/codec.h"

namespace k8s::detail {
namespace {

// Converts between RFC 3339 text and a pair of numbers: seconds since 1970-01-01 UTC, negative
// before it, and nanoseconds. WriteTime and ReadTime are the JSON side; they pair null with
// kZeroTimeSeconds and zero nanoseconds, and leave other times to FormatRFC3339 and ParseRFC3339.
// The parser moves one position through the text, which Digits and Expect advance only on a match.
// Text is written in UTC, so an offset that was read is not kept.
constexpr std::int64_t kSecondsPerDay = 86400;

// Division in C++ truncates toward zero, so one is taken off when there is a remainder and the
// signs differ: second -1 falls in day -1, with 86399 seconds left over, not in day 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Reads exactly n digits at text[pos].
bool Digits(std::string_view text, std::size_t& pos, int n, int& out) {
  if (pos + n > text.size()) return false;
  out = 0;
  for (int i = 0; i < n; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, std::string_view chars) {
  if (pos >= text.size() || chars.find(text[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

}  // namespace

base::Status ParseRFC3339(std::string_view text, std::int64_t& seconds, std::int32_t& nanos) {
  auto fail = [&](std::string_view why) {
    return base::Fail("parsing time " + base::Quote(text) + " as RFC 3339: " + std::string(why));
  };
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, pos, 4, year) || !Expect(text, pos, "-") || !Digits(text, pos, 2, month) ||
      !Expect(text, pos, "-") || !Digits(text, pos, 2, day) || !Expect(text, pos, "Tt") ||
      !Digits(text, pos, 2, hour) || !Expect(text, pos, ":") || !Digits(text, pos, 2, minute) ||
      !Expect(text, pos, ":") || !Digits(text, pos, 2, second)) {
    return fail("not of the form YYYY-MM-DDTHH:MM:SS");
  }
  std::int32_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    std::size_t start = ++pos;
    // The first digit counts 100'000'000 nanoseconds, so ".25" gives 200'000'000 + 50'000'000.
    std::int32_t scale = 100'000'000;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10) {
      fraction += (text[pos] - '0') * scale;  // digits past nanoseconds add nothing
    }
    if (pos == start) return fail("no digits after the decimal point");
  }
  int offset = 0;
  // Expect has already consumed the letter, and the offset stays 0.
  if (Expect(text, pos, "Zz")) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos++] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!Digits(text, pos, 2, oh) || !Expect(text, pos, ":") || !Digits(text, pos, 2, om) ||
        oh > 23 || om > 59) {
      return fail("bad time zone offset");
    }
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return fail("no time zone offset");
  }
  if (pos != text.size()) return fail("extra text after the time");
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                   std::chrono::day(day)};
  // Refuses dates such as February 30 before the conversion to days, which needs a valid date.
  if (!date.ok()) return fail("day or month out of range");
  if (hour > 23 || minute > 59 || second > 59) return fail("hour, minute or second out of range");

  std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // Local time minus its offset is UTC: 1970-01-01T01:00:00+02:00 gives 3600 - 7200 = -3600.
  seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset;
  // Both results are set only after every check has passed, so a failure leaves them unchanged.
  nanos = fraction;
  return {};
}

base::Result<std::string> FormatRFC3339(std::int64_t seconds, std::int32_t nanos, int digits) {
  std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
  // Days far outside any four-digit year are refused before the arithmetic
  // below, which would overflow for them.
  if (days < -800'000 || days > 3'000'000) {
    return base::Fail("Time.MarshalJSON: year outside of range [0,9999]");
  }
  std::int64_t rest = seconds - days * kSecondsPerDay;
  std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
  int year = static_cast<int>(date.year());
  // The day bounds above are wider than the allowed years, so the exact year is checked here.
  if (year < 0 || year > 9999)
    return base::Fail("Time.MarshalJSON: year outside of range [0,9999]");
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), rest / 3600, rest / 60 % 60, rest % 60);
  if (digits > 0) {
    // Padding to nine digits keeps leading zeros, and the cut truncates without rounding:
    // 5'000'000 with six digits gives ".005000".
    std::string fraction = fmt::format("{:09}", nanos);
    out += "." + fraction.substr(0, static_cast<std::size_t>(digits));
  }
  out += 'Z';
  return out;
}

void WriteTime(json::Writer& w, std::int64_t seconds, std::int32_t nanos, int digits) {
  if (seconds == kZeroTimeSeconds && nanos == 0) {
    w.Null();
    return;
  }
  auto text = FormatRFC3339(seconds, nanos, digits);
  if (!text) {
    // The failure goes into the writer, as this function returns nothing.
    w.Fail(text.error());
    return;
  }
  w.String(*text);
}

bool ReadTime(const json::Value& v, std::int64_t& seconds, std::int32_t& nanos,
              json::DecodeState& st) {
  using json::Kind;
  if (v.kind() == Kind::kNull) {
    seconds = kZeroTimeSeconds;
    nanos = 0;
    return true;
  }
  if (v.kind() != Kind::kString) return st.Mismatch(v.kind(), "time");
  std::int64_t s = 0;
  std::int32_t n = 0;
  if (auto parsed = ParseRFC3339(v.GetString(), s, n); !parsed)
    return st.Invalid(parsed.error().Text());
  seconds = s;
  nanos = n;
  return true;
}

}  // namespace k8s::detail
