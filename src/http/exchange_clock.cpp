// The deadlines of one attempt: the whole limit, a progress stream's limit
// on silence and on the whole stream, and the words of each failure.
#include "http/exchange_clock.h"

#include <fmt/format.h>

#include <algorithm>

namespace http {
namespace {

using std::chrono::nanoseconds;

long long Millis(nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// Picks the largest unit that divides the duration evenly: 120 s gives "2 minutes", while 90 s
// stays "90 seconds". Any part below a millisecond is dropped first.
std::string DurationText(nanoseconds d) {
  using std::chrono::duration_cast;
  auto plural = [](long long n, std::string_view unit) {
    return fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s");
  };
  auto ms = duration_cast<std::chrono::milliseconds>(d);
  // Zero is a multiple of every unit, so the count test sends it on to the last line as "0
  // milliseconds".
  if (ms % std::chrono::minutes(1) == ms.zero() && ms.count() > 0) {
    return plural(duration_cast<std::chrono::minutes>(ms).count(), "minute");
  }
  if (ms % std::chrono::seconds(1) == ms.zero() && ms.count() > 0) {
    return plural(duration_cast<std::chrono::seconds>(ms).count(), "second");
  }
  return plural(ms.count(), "millisecond");
}

ExchangeClock::ExchangeClock(nanoseconds limit, bool progress_stream, nanoseconds stream_limit,
                             Clock::time_point start)
    : limit_(limit),
      stream_limit_(stream_limit),
      progress_(progress_stream),
      start_(start),
      last_(start),
      deadline_(Clock::time_point::max()) {}

// start_ is left alone, and deadline_ keeps its old value until the next Check works it out again.
void ExchangeClock::NextRequest(Clock::time_point now) {
  redirected_ = true;
  headers_ = false;
  bytes_ = 0;
  last_ = now;
}

std::chrono::milliseconds ExchangeClock::CurlTimeout(Clock::time_point now) const {
  if (progress_ || limit_ <= nanoseconds::zero()) return std::chrono::milliseconds::zero();
  // Rounding up keeps libcurl from stopping early, and the floor of 1 ms matters because libcurl
  // reads 0 as no limit: with 0.4 ms left, or the limit already past, it gets 1 ms.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(start_ + limit_ - now);
  return std::max(left, std::chrono::milliseconds(1));
}

std::optional<std::string> ExchangeClock::Check(bool headers_done, int status,
                                                std::int64_t body_bytes, Clock::time_point now) {
  if (headers_done && !headers_) {
    headers_ = true;
    last_ = now;
  }
  if (body_bytes != bytes_) {
    bytes_ = body_bytes;
    last_ = now;
  }
  const bool limited = limit_ > nanoseconds::zero();
  const bool streaming = progress_ && headers_ && status < 400;
  auto whole = Clock::time_point::max(), silence = whole, stream = whole;
  // An ordinary exchange still waiting for headers gets no deadline here, since libcurl holds that
  // phase through CurlTimeout.
  if (limited && !streaming && (progress_ || headers_)) whole = start_ + limit_;
  if (limited && streaming) silence = last_ + limit_;
  if (streaming && stream_limit_ > nanoseconds::zero()) stream = start_ + stream_limit_;
  // Kept in a field because WaitMillis reads it, so its answer is as fresh as the last Check.
  deadline_ = std::min({whole, silence, stream});
  if (now < deadline_) return std::nullopt;
  if (now >= whole) return TimedOut(now);
  // Tested before silence, so when both limits are over the message names the stream limit.
  if (now >= stream) {
    return fmt::format(
        "Operation timed out: the progress stream went on for more than {} ({} bytes received)",
        DurationText(stream_limit_), bytes_);
  }
  return fmt::format(
      "Operation timed out: no data received for {} milliseconds ({} bytes received)",
      Millis(now - last_), bytes_);
}

std::string ExchangeClock::TimedOut(Clock::time_point now) const {
  return fmt::format("Operation timed out after {} milliseconds with {} bytes received",
                     Millis(now - start_), bytes_);
}

int ExchangeClock::WaitMillis(Clock::time_point now) const {
  if (deadline_ == Clock::time_point::max()) return 1000;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
  // A deadline 250.2 ms away gives 251, one 5 s away gives 1000, and one already past gives 1,
  // never zero or less.
  return static_cast<int>(std::clamp<long long>(left, 1, 1000));
}

}  // namespace http
