// The client's connection settings read out by the HTTP layer's own
// choices: the trust and the proxy.
#include "tarnvelo/v2/connection.h"

#include "base/ascii.h"
#include "http/message.h"
#include "http/proxy.h"
#include "http/trust.h"

namespace tarnvelo::v2 {

std::string RedactURL(std::string_view url) { return http::RedactURL(url); }

base::Result<std::string> DescribeTrust(const Client& client) {
  // The client keeps ownership of the CACertFile path; get() lends a pointer that is null when
  // none is configured.
  auto trust =
      http::FindCACertificates(client.HTTPClient.SystemCAs, client.HTTPClient.CACertFile.get());
  if (!trust) return base::Fail(trust.error());
  return http::DescribeCATrust(*trust);
}

// Only the pointer is tested, so an empty path still counts as configured.
bool HasCACertFile(const Client& client) { return client.HTTPClient.CACertFile != nullptr; }

ProxyChoice ProxyFor(std::string_view url) {
  auto env = http::ProxyEnvironmentFromOS();
  const bool https = base::HasPrefixFoldASCII(url, "https://");
  ProxyChoice choice{.VariableSet = !(https ? env.HTTPSProxy : env.HTTPProxy).empty()};
  auto proxy = http::ProxyForURL(env, url);
  // A failed lookup leaves Proxy as nullopt, which callers must keep apart from "", a direct
  // connection.
  if (proxy) choice.Proxy = proxy->empty() ? std::string() : http::RedactURL(*proxy);
  return choice;
}

}  // namespace tarnvelo::v2
