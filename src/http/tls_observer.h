// What an exchange sees of its TLS handshakes through the OpenSSL objects
// that libcurl hands over: the server's first record, and its certificate.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace http::internal {

// Filled during the handshakes of one exchange; what a later handshake
// sees replaces what an earlier one saw (an https proxy's, then the
// server's through its tunnel).
struct TLSObservation {
  const void* handshake = nullptr;  // the OpenSSL connection seen last
  // The first record header that the peer sent, and whether it is one of
  // TLS (a content type from 20 to 24 and major version 3).
  bool record_seen = false;
  bool record_is_tls = false;
  // The peer's own certificate was verified; every certificate of its
  // chain passed; the names it holds (DNS and IP subject alternative
  // names, else its common names).
  bool leaf_seen = false;
  bool chain_verified = true;
  std::vector<std::string> names;
};

// A CURLOPT_SSL_CTX_FUNCTION: installs on ssl_ctx the callbacks that fill
// the TLSObservation at data, which must outlive every connection of the
// handle. Verification itself is left as libcurl set it.
CURLcode ObserveTLS(CURL* easy, void* ssl_ctx, void* data);

}  // namespace http::internal
