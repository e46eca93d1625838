// The retry decision, the exponential backoff and the retry loop.
#include "http/retry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace http {
namespace {

double UniformRandom() {
  // One generator per thread, seeded at its first use, needs no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // 53 random bits scaled into [0, 1); never 1.
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

}  // namespace

CheckRetryFunc RetryPolicy(RetryOptions opts) {
  return [opts = std::move(opts)](const base::OperationContext&, const Response* resp,
                                  const base::Error* err) {
    // Sent again, a request that went round its redirects would go round
    // them again.
    if (err != nullptr) return base::As<TooManyRedirects>(*err) == nullptr;
    // Do passes either a response or an error; with neither, the attempt counts as failed.
    if (resp == nullptr) return true;
    return std::ranges::find(opts.RetryableHTTPStatusCodes, resp->StatusCode) !=
           opts.RetryableHTTPStatusCodes.end();
  };
}

// Only the multiplier is read from opts here; the bounds are those that Do passes, RetryWaitMin
// and RetryWaitMax.
BackoffFunc ExponentialBackoff(RetryOptions opts) {
  return [opts = std::move(opts)](std::chrono::nanoseconds min, std::chrono::nanoseconds max,
                                  std::int64_t attempt_num, const Response*) {
    return BackoffDelay(opts.Multiplier, min, max, attempt_num, UniformRandom());
  };
}

std::chrono::nanoseconds BackoffDelay(double multiplier, std::chrono::nanoseconds min,
                                      std::chrono::nanoseconds max, std::int64_t attempt_num,
                                      double u) {
  using Limits = std::numeric_limits<std::int64_t>;
  // Truncating before the product makes the waits grow in whole multiples of min: a multiplier of
  // 1.5 gives the factors 1, 1, 2, 3, 5 for attempts 0 to 4.
  double power = std::trunc(std::pow(multiplier, static_cast<double>(attempt_num)));
  // A factor or product beyond the range of a duration is capped by max
  // below, rather than wrapping around.
  std::int64_t delay = max.count();
  // Casting a double outside the range of int64 is undefined. Limits::max() rounds up to 2^63 as a
  // double, hence the strict comparison; a NaN fails both tests and leaves delay at max.
  if (power >= static_cast<double>(Limits::min()) && power < static_cast<double>(Limits::max())) {
    auto factor = static_cast<std::int64_t>(power);
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(min.count(), factor, &product)) delay = product;
  }
  if (max.count() < delay) delay = max.count();
  if (delay < 0) delay = 0;
  // Jitter comes after the cap, so a wait may exceed max by up to a tenth: a delay capped at 30 s
  // with u = 0.5 becomes 31.5 s.
  auto jitter = static_cast<std::int64_t>(static_cast<double>(delay) * u * 0.1);
  std::int64_t wait = 0;
  if (__builtin_add_overflow(delay, jitter, &wait)) wait = Limits::max();
  return std::chrono::nanoseconds(wait);
}

base::Result<Response> RetryingClient::Do(const base::OperationContext& ctx, const Request& request,
                                          BodySink* sink) {
  std::int64_t attempts = 0;
  std::optional<base::Error> last_error;
  for (std::int64_t i = 0;; ++i) {
    ++attempts;
    auto result = sender_.Send(ctx, request, sink);
    // Both pointers look into result, which lasts for this iteration only; that is why last_error
    // takes a copy.
    const Response* resp = result ? &*result : nullptr;
    const base::Error* err = result ? nullptr : &result.error();
    bool retry = CheckRetry ? CheckRetry(ctx, resp, err) : err != nullptr;
    // An accepted response is returned even if the context was cancelled meanwhile, so this test
    // comes before the one for cancellation.
    if (!retry && result) return result;
    if (ctx.Cancelled()) return base::Fail(*ctx.Err());
    // i counts from 0, so RetryMax = 3 stops at i = 3, after four attempts.
    if (!retry || i >= RetryMax) {
      // When the last attempt did get a response, last_error stays empty and the failure below
      // carries the text alone.
      if (err != nullptr) last_error = *err;
      break;
    }
    auto wait = Backoff ? Backoff(RetryWaitMin, RetryWaitMax, i, resp) : RetryWaitMin;
    if (!ctx.SleepFor(wait)) return base::Fail(*ctx.Err());
  }
  std::string text = fmt::format("{} {} giving up after {} attempt(s)", request.Method,
                                 RedactURL(request.URL), attempts);
  if (last_error) return base::Fail(base::Wrap(text, *last_error));
  return base::Fail(std::move(text));
}

}  // namespace http
