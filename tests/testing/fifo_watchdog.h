// A guard for tests that hand named pipes to code that must never open them
// for reading: should that code wait in such an open, the guard ends the
// wait after a generous time, so that the test fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class FifoWatchdog {
 public:
  // Once wait has passed, calls on_expiry (when given; for example to
  // signal a child), and from a few seconds later on keeps opening each
  // pipe for writing and closing it again, which lets a reader stuck in
  // open go on to an empty file. Nothing happens before that.
  explicit FifoWatchdog(std::vector<std::string> fifos,
                        std::chrono::seconds wait = std::chrono::seconds(30),
                        std::function<void()> on_expiry = {});
  ~FifoWatchdog();
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  // Whether the wait ran out: something was still running then.
  bool Expired() const;

 private:
  void Watch(std::chrono::seconds wait, const std::function<void()>& on_expiry);

  std::vector<std::string> fifos_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool expired_ = false;
  std::thread thread_;
};

}  // namespace testing_support
