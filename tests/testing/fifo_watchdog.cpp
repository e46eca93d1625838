// Opening a pipe's writing end without waiting succeeds only while a reader
// has it open, which is exactly the reader to release.
#include "testing/fifo_watchdog.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

FifoWatchdog::FifoWatchdog(std::vector<std::string> fifos, std::chrono::seconds wait,
                           std::function<void()> on_expiry)
    : fifos_(std::move(fifos)) {
  thread_ = std::thread([this, wait, on_expiry = std::move(on_expiry)] { Watch(wait, on_expiry); });
}

FifoWatchdog::~FifoWatchdog() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool FifoWatchdog::Expired() const {
  std::lock_guard lock(mu_);
  return expired_;
}

void FifoWatchdog::Watch(std::chrono::seconds wait, const std::function<void()>& on_expiry) {
  std::unique_lock lock(mu_);
  if (cv_.wait_for(lock, wait, [this] { return stopping_; })) return;
  expired_ = true;
  lock.unlock();
  if (on_expiry) on_expiry();
  lock.lock();
  if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return stopping_; })) return;
  while (!cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; })) {
    for (const auto& fifo : fifos_) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
}

}  // namespace testing_support
