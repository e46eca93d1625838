// The proxy of a request, chosen from the environment the way Go programs
// (GARM among them) choose it, rather than the way libcurl would.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace http {

// The proxy variables; for each, the upper-case name when it is set and not
// empty, else the lower-case one.
struct ProxyEnvironment {
  std::string HTTPProxy;   // HTTP_PROXY, http_proxy
  std::string HTTPSProxy;  // HTTPS_PROXY, https_proxy
  std::string NoProxy;     // NO_PROXY, no_proxy
};

ProxyEnvironment ProxyEnvironmentFromOS();

// The proxy URL for a request to url, or "" to connect directly. https URLs
// use HTTPSProxy, http URLs HTTPProxy (ALL_PROXY counts for neither);
// localhost, loopback addresses and hosts that NoProxy matches (host,
// .domain or *.domain with or without :port, an IP address, a CIDR range,
// or *) go directly. A value without a scheme is taken as http://. Fails
// for a value that is no URL even then, or a scheme that is no proxy's.
base::Result<std::string> ProxyForURL(const ProxyEnvironment& env, std::string_view url);

}  // namespace http
