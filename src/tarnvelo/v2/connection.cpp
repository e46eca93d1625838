// The client's connection settings read out: URL parts by libcurl's parser,
// the trust and the proxy by the HTTP layer's own choices.
#include "tarnvelo/v2/connection.h"

#include <arpa/inet.h>

#include "base/ascii.h"
#include "http/curl_url.h"
#include "http/message.h"
#include "http/proxy.h"
#include "http/trust.h"

namespace tarnvelo::v2 {

std::string RedactURL(std::string_view url) { return http::RedactURL(url); }

base::Result<URLParts> ParseURL(std::string_view url) {
  URLParts parts;
  for (std::string_view scheme : {"https", "http"}) {
    if (base::HasPrefixFoldASCII(url, std::string(scheme) + "://")) {
      parts.Scheme = scheme;
      break;
    }
  }
  if (parts.Scheme.empty()) return base::Fail("it does not begin with http:// or https://");
  http::CurlUrl u(curl_url());
  if (!u) return base::Fail("out of memory");
  const std::string text(url);
  if (auto rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return base::Fail(curl_url_strerror(rc));
  }
  parts.Host = http::UrlPart(u.get(), CURLUPART_HOST);
  if (parts.Host.size() > 2 && parts.Host.front() == '[' && parts.Host.back() == ']') {
    parts.Host = parts.Host.substr(1, parts.Host.size() - 2);
  }
  if (parts.Host.empty()) return base::Fail("it names no host");
  return parts;
}

bool IsLoopbackHost(std::string_view host) {
  constexpr std::string_view kLocal = ".localhost";
  if (base::EqualFoldASCII(host, "localhost") ||
      (host.size() > kLocal.size() &&
       base::EqualFoldASCII(host.substr(host.size() - kLocal.size()), kLocal))) {
    return true;
  }
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

base::Result<std::string> DescribeTrust(const Client& client) {
  auto trust =
      http::FindCACertificates(client.HTTPClient.SystemCAs, client.HTTPClient.CACertFile.get());
  if (!trust) return base::Fail(trust.error());
  return http::DescribeCATrust(*trust);
}

bool HasCACertFile(const Client& client) { return client.HTTPClient.CACertFile != nullptr; }

ProxyChoice ProxyFor(std::string_view url) {
  auto env = http::ProxyEnvironmentFromOS();
  const bool https = base::HasPrefixFoldASCII(url, "https://");
  ProxyChoice choice{.VariableSet = !(https ? env.HTTPSProxy : env.HTTPProxy).empty()};
  auto proxy = http::ProxyForURL(env, url);
  if (proxy) choice.Proxy = proxy->empty() ? std::string() : http::RedactURL(*proxy);
  return choice;
}

}  // namespace tarnvelo::v2
