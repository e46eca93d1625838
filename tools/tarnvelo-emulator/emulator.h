// Everything one running emulator shares between its server threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "credentials.h"
#include "faults.h"
#include "options.h"
#include "store.h"

namespace emulator {

// Lets waits inside handlers end early when the server shuts down.
class Stopper {
 public:
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    cv_.notify_all();
  }
  // Waits the given time; false when the server is stopping.
  bool WaitFor(std::chrono::milliseconds ms) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, ms, [this] { return stopped_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

struct Emulator {
  explicit Emulator(const Options& opts)
      : credentials(opts.username, opts.password),
        tokens(opts.token_size),
        step_delay(opts.step_delay_ms),
        verbose(opts.verbose) {
    faults.Add(opts.faults);
  }

  Credentials credentials;
  TokenStore tokens;
  FaultList faults;
  Store store;
  Stopper stopper;
  std::chrono::milliseconds step_delay;
  bool verbose;
};

}  // namespace emulator
