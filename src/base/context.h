// OperationContext: the cancellation context of one run. The entry's signal
// thread cancels it; requests and retry waits watch it.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace base {

// The error of a cancelled context, "context canceled".
const Error& ErrContextCanceled();

class OperationContext {
 public:
  void Cancel() { source_.request_stop(); }
  bool Cancelled() const { return source_.stop_requested(); }
  // ErrContextCanceled once cancelled, nothing before.
  std::optional<Error> Err() const;
  std::stop_token Token() const { return source_.get_token(); }

  // Sleeps for d or until the context is cancelled; false when cancelled.
  bool SleepFor(std::chrono::nanoseconds d) const;

 private:
  std::stop_source source_;
};

}  // namespace base
