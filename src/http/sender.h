// The single-exchange sender on libcurl. Every exchange is bound to an
// OperationContext: cancelling it ends a transfer in flight.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "http/http_client.h"
#include "http/message.h"

namespace http {

// The detail of an exchange that failed because the server's certificate
// was not accepted: no trusted CA signed it, it expired, or it names
// another host.
struct CertificateNotVerified : base::ErrorDetail {
  // The certificate is valid but names other hosts than the URL's.
  bool name_mismatch = false;
  // With name_mismatch: the names it holds (its DNS and IP subject
  // alternative names, or its common name where it has none), when known.
  std::vector<std::string> names;
};

// The detail of an exchange that failed because the two ends did not speak
// the same protocol: an https:// URL to a server that answers in plain
// HTTP, or an http:// URL to a server that speaks TLS.
struct ProtocolMismatch : base::ErrorDetail {
  bool server_speaks_tls = false;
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
  // Redirects with 301, 302, 303, 307 and 308 are followed, ten at most,
  // within the request's own scheme, host and port: a redirect to another
  // one fails the exchange.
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

}  // namespace http
