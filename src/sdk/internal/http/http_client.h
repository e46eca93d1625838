// HTTP client settings and the single-exchange sender on libcurl. Every
// exchange is bound to an OperationContext: cancelling it ends a transfer
// in flight.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "sdk/internal/http/message.h"
#include "sdk/internal/http/trust.h"

namespace sdk::http {

// The DNS answers and TLS sessions that exchanges made with the same
// HTTPClient (or copies of it) share. Connections are never shared: each
// sender opens its own and resumes the TLS session of an earlier one.
class SessionCache;
std::shared_ptr<SessionCache> NewSessionCache();

struct HTTPClient {
  // The limit on one whole exchange, from connecting to the last body byte
  // (for a progress stream, up to the headers and then on each silence:
  // see ExchangeLimits); zero or less means no limit.
  std::chrono::nanoseconds Timeout = std::chrono::seconds(30);
  // Null: exchanges share nothing.
  std::shared_ptr<SessionCache> Sessions = NewSessionCache();
  // The User-Agent of every request ("name/version"); empty sends none.
  std::string UserAgent;
  // The most that libcurl reads at a time (at least 1024, at most 10 MiB);
  // a streamed body arrives in pieces of up to this size.
  std::size_t BufferSize = 256 * 1024;
  // Where the CA certificates are looked for when neither SSL_CERT_FILE nor
  // SSL_CERT_DIR is set.
  CALocations SystemCAs = SystemCALocations();
};

// One connection's worth of libcurl state. Send makes one exchange; a later
// Send on the same sender may reuse its connection. Not for concurrent use.
class Sender {
 public:
  explicit Sender(HTTPClient client);
  ~Sender();
  Sender(Sender&&) noexcept;
  Sender& operator=(Sender&&) noexcept;

  // The response once its status line and headers arrived (a later failure
  // is in Response::BodyError), or the failure of the exchange before that.
  // Redirects with 301, 302, 303, 307 and 308 are followed, ten at most.
  // Only http and https are spoken; the server's
  // certificate and host name are always verified against the CA
  // certificates that FindCACertificates finds (an https request fails
  // unsent when it finds none); proxy variables are honoured. The body of
  // the final response goes to sink (may be null) when it takes it.
  base::Result<Response> Send(const base::OperationContext& ctx, const Request& request,
                              BodySink* sink = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One exchange on a connection of its own.
base::Result<Response> Do(const base::OperationContext& ctx, const HTTPClient& client,
                          const Request& request, BodySink* sink = nullptr);

}  // namespace sdk::http
