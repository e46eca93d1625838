// The libcurl share handle behind SessionCache: DNS answers and TLS
// sessions, each guarded by its own lock so that threads may use it at once.
#include "http/session_cache.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace http {

class SessionCache {
 public:
  SessionCache() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SessionCache::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SessionCache::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~SessionCache() {
    // Every easy handle that used the share has been cleaned up by now:
    // each holds the cache alive through its sender.
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  SessionCache(const SessionCache&) = delete;
  SessionCache& operator=(const SessionCache&) = delete;

  CURLSH* handle() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SessionCache*>(self)->locks_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SessionCache*>(self)->locks_[Index(data)].unlock();
  }
  static std::size_t Index(curl_lock_data data) {
    auto i = static_cast<std::size_t>(data);
    return i < CURL_LOCK_DATA_LAST ? i : 0;
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

std::shared_ptr<SessionCache> NewSessionCache() {
  internal::EnsureCurlInitialised();
  return std::make_shared<SessionCache>();
}

namespace internal {

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void* ShareHandle(const SessionCache& cache) { return cache.handle(); }

}  // namespace internal
}  // namespace http
