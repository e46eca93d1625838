// The retrying client: attempts, the retry decision and the waits between
// attempts, which end at once when the context is cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "http/http_client.h"
#include "http/message.h"
#include "http/sender.h"

namespace http {

struct RetryOptions {
  std::int64_t MaxRetries = 0;  // retries after the first attempt
  std::chrono::nanoseconds InitialDelay{0};
  std::chrono::nanoseconds MaxDelay{0};
  double Multiplier = 0;
  std::vector<std::int64_t> RetryableHTTPStatusCodes;
};

// Asked after every attempt with the response, or the failure of the
// exchange when none arrived.
using CheckRetryFunc = std::function<bool(const base::OperationContext& ctx, const Response* resp,
                                          const base::Error* err)>;
// The wait before the next attempt; attempt_num is 0 after the first.
using BackoffFunc = std::function<std::chrono::nanoseconds(
    std::chrono::nanoseconds min, std::chrono::nanoseconds max, std::int64_t attempt_num,
    const Response* resp)>;

// Retry every failed exchange but one that stopped after too many redirects
// (TooManyRedirects), and every response with one of the options' statuses;
// nothing else.
CheckRetryFunc RetryPolicy(RetryOptions opts);
// Truncated powers of the multiplier with up to 10 % jitter.
BackoffFunc ExponentialBackoff(RetryOptions opts);

// The backoff as a pure function of its inputs and u, a uniform random
// number in [0, 1): factor = trunc(multiplier^attempt_num), delay =
// min * factor capped by max, and delay * u * 0.1 added as jitter.
std::chrono::nanoseconds BackoffDelay(double multiplier, std::chrono::nanoseconds min,
                                      std::chrono::nanoseconds max, std::int64_t attempt_num,
                                      double u);

class RetryingClient {
 public:
  explicit RetryingClient(HTTPClient http_client) : sender_(std::move(http_client)) {}

  std::int64_t RetryMax = 0;
  std::chrono::nanoseconds RetryWaitMin{0};
  std::chrono::nanoseconds RetryWaitMax{0};
  CheckRetryFunc CheckRetry;
  BackoffFunc Backoff;

  // Sends request until CheckRetry declines or 1 + RetryMax attempts are
  // made. Gives up with "METHOD URL giving up after N attempt(s)" (and the
  // last failure of the exchange, when the last attempt had one); a
  // cancelled context ends it with the context's error. Every attempt that
  // gets a response asks sink (may be null) afresh whether it takes the
  // body, so a sink starts over for each.
  base::Result<Response> Do(const base::OperationContext& ctx, const Request& request,
                            BodySink* sink = nullptr);

 private:
  Sender sender_;
};

}  // namespace http
