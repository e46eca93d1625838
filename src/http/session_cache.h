// The DNS answers and TLS sessions that the senders of one client share, and
// what the sender needs of the libcurl set-up without libcurl's header.
#pragma once

#include <memory>

namespace http {

// The DNS answers and TLS sessions that exchanges made with the same
// HTTPClient (or copies of it) share. Connections are never shared: each
// sender opens its own and resumes the TLS session of an earlier one. Each
// cache holds a libcurl share handle.
class SessionCache;
std::shared_ptr<SessionCache> NewSessionCache();

namespace internal {

// Initialises libcurl once per process, before any handle is made.
void EnsureCurlInitialised();

// The CURLSH* behind cache.
void* ShareHandle(const SessionCache& cache);

}  // namespace internal
}  // namespace http
