// The typed details that a failed exchange carries, so that a caller tells
// causes apart without reading the words of an error.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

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

// The detail of an exchange that followed as many redirects as it may and
// was sent on once more: sent again, it would go round the same way, so it
// is not retried.
struct TooManyRedirects : base::ErrorDetail {};

}  // namespace http
