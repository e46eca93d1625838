// The HTTP client settings that every exchange of a client is made with:
// its time limit, identity, buffer size, trust and shared sessions.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "http/session_cache.h"
#include "http/trust.h"

namespace http {

// The most that a progress stream may take in all, from sending the request
// to its last byte, however steadily its bytes come.
inline constexpr std::chrono::minutes kProgressStreamTimeout{15};

struct HTTPClient {
  // The limit on one whole exchange, from connecting to the last body byte
  // (for a progress stream, up to the headers and then on each silence:
  // see ExchangeLimits); zero or less means no limit.
  std::chrono::nanoseconds Timeout = std::chrono::seconds(30);
  // The limit on one whole progress stream; zero or less means none.
  std::chrono::nanoseconds ProgressStreamTimeout = kProgressStreamTimeout;
  // Null: exchanges share nothing. A client that wants its exchanges to
  // share asks NewSessionCache for one (NewClientWithCredentials does), so
  // that settings made and copied along the way cost no libcurl handle.
  std::shared_ptr<SessionCache> Sessions;
  // The User-Agent of every request ("name/version"); empty sends none.
  std::string UserAgent;
  // The most that libcurl reads at a time (at least 1024, at most 10 MiB);
  // a streamed body arrives in pieces of up to this size.
  std::size_t BufferSize = 256 * 1024;
  // Where the CA certificates are looked for when neither SSL_CERT_FILE nor
  // SSL_CERT_DIR is set.
  CALocations SystemCAs = SystemCALocations();
  // When set, the only certificates that a server's certificate is
  // verified with, in place of SSL_CERT_FILE, SSL_CERT_DIR and SystemCAs;
  // an https proxy's is still verified with those.
  std::shared_ptr<const CABundle> CACertFile;
};

}  // namespace http
