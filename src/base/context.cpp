// Cancellation and cancellable waits.
#include "base/context.h"

#include <condition_variable>
#include <mutex>

namespace base {

// Reports cancellation as one shared error value, so that Is can recognise it by identity, and
// provides a wait that cancellation cuts short.
const Error& ErrContextCanceled() {
  static const Error err("context canceled");
  return err;
}

std::optional<Error> OperationContext::Err() const {
  if (Cancelled()) return ErrContextCanceled();
  return std::nullopt;
}

bool OperationContext::SleepFor(std::chrono::nanoseconds d) const {
  if (sleeper_) {
    sleeper_(d);
    return !Cancelled();
  }
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  auto token = Token();
  // The predicate is always false, so a spurious wake-up does not end the wait.
  cv.wait_for(lock, token, d, [] { return false; });
  return !token.stop_requested();
}

}  // namespace base
