// What the sender needs from the libcurl set-up, without libcurl's header:
// the one-time library initialisation and the share handle of a cache.
#pragma once

#include "sdk/internal/http/http_client.h"

namespace sdk::http::internal {

// Initialises libcurl once per process, before any handle is made.
void EnsureCurlInitialised();

// The CURLSH* behind cache.
void* ShareHandle(const SessionCache& cache);

}  // namespace sdk::http::internal
