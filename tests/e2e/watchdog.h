// A bound on how long a run under test may take: past it the run gets a
// signal, so that a run that hangs fails its test rather than hanging it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace e2e {

class Watchdog {
 public:
  // signal: SIGTERM to have the run cancel itself and say so, SIGKILL for a
  // run that may no longer heed SIGTERM.
  Watchdog(std::chrono::seconds bound, int signal) : bound_(bound), signal_(signal) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts the bound for pid (for ProviderTest::on_start_).
  void Watch(pid_t pid) {
    thread_ = std::thread([this, pid] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, bound_, [&] { return done_; })) {
        fired_ = true;
        ::kill(pid, signal_);
      }
    });
  }
  // Whether the bound passed and the signal was sent.
  bool fired() const { return fired_; }

 private:
  std::chrono::seconds bound_;
  int signal_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace e2e
