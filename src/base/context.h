// OperationContext: the cancellation context of one run. The entry's signal
// thread cancels it; requests and retry waits watch it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace base {

// The error of a cancelled context, "context canceled".
const Error& ErrContextCanceled();

class OperationContext {
 public:
  // Takes the place of the clock in SleepFor: it is handed each wait and
  // returns without waiting, so tests can check the retry waits that the
  // real options give without spending them.
  using Sleeper = std::function<void(std::chrono::nanoseconds)>;

  void Cancel() { source_.request_stop(); }
  bool Cancelled() const { return source_.stop_requested(); }
  // ErrContextCanceled once cancelled, nothing before.
  std::optional<Error> Err() const;
  std::stop_token Token() const { return source_.get_token(); }

  // Sleeps for d or until the context is cancelled; false when cancelled.
  // With a sleeper set, the sleeper is called instead of waiting.
  bool SleepFor(std::chrono::nanoseconds d) const;
  void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

 private:
  std::stop_source source_;
  Sleeper sleeper_;
};

}  // namespace base
