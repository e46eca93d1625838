// The single-exchange sender on libcurl. Every exchange is bound to an
// OperationContext: cancelling it ends a transfer in flight.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/error.h"
#include "http/failure.h"
#include "http/http_client.h"
#include "http/message.h"

namespace http {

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
  // within the request's own scheme, host and port and within the one time
  // limit of the exchange: a redirect to another origin fails it, and so
  // does an eleventh (with TooManyRedirects).
  // Only http and https are spoken; the server's
  // certificate and host name are always verified against the CA
  // certificates that FindCACertificates finds (an https request fails
  // unsent when it finds none); proxy variables are honoured. The body of
  // the final response goes to sink (may be null) when it takes it. A
  // failure whose cause the result and the wire tell carries its detail
  // (failure.h): a certificate not verified, the protocols mismatched.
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
