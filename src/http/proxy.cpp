// Choosing a proxy: the variables by letter case, the proxy URL with its
// default scheme, and the NO_PROXY matchers (domains, IP addresses, ranges).
#include "http/proxy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/quote.h"
#include "http/curl_url.h"
#include "http/message.h"

namespace http {
namespace {

std::string Getenv(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

// An address in 16 bytes, IPv4 as IPv4-mapped IPv6, so that an IPv4 address
// and its mapped form compare equal.
struct IP {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

std::optional<IP> ParseIP(std::string_view text) {
  std::string s(text);
  IP ip;
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    ip.bytes[10] = ip.bytes[11] = 0xff;
    std::memcpy(&ip.bytes[12], &a4, 4);
    ip.v4 = true;
    return ip;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    std::memcpy(ip.bytes.data(), &a6, 16);
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    ip.v4 = std::memcmp(ip.bytes.data(), kMapped, 12) == 0;
    return ip;
  }
  return std::nullopt;
}

bool IsLoopback(const IP& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kLoopback;
}

// host and port of "host:port" or "[v6]:port", as Go's net.SplitHostPort
// splits them; nullopt where it fails (no port, too many colons).
std::optional<std::pair<std::string_view, std::string_view>> SplitHostPort(std::string_view s) {
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = s.substr(0, colon), port = s.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    host = host.substr(1, host.size() - 2);
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  } else if (host.find_first_of(":[]") != std::string_view::npos) {
    return std::nullopt;
  }
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return std::pair{host, port};
}

struct CIDR {
  IP base;
  int bits = 0;  // of the address family's own width
  bool Contains(const IP& ip) const {
    if (ip.v4 != base.v4) return false;
    int offset = base.v4 ? 96 : 0;
    for (int i = 0; i < bits; ++i) {
      int bit = offset + i;
      auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
      if ((ip.bytes[bit / 8] & mask) != (base.bytes[bit / 8] & mask)) return false;
    }
    return true;
  }
};

std::optional<CIDR> ParseCIDR(std::string_view s) {
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view addr = s.substr(0, slash), len = s.substr(slash + 1);
  auto ip = ParseIP(addr);
  if (!ip || len.empty() || len.size() > 3) return std::nullopt;
  // The width comes from how the address is written, as Go reads it.
  bool v4 = addr.find(':') == std::string_view::npos;
  int bits = 0;
  for (char c : len) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > (v4 ? 32 : 128)) return std::nullopt;
  ip->v4 = v4;
  return CIDR{*ip, bits};
}

struct IPMatch {
  IP ip;
  std::string port;  // empty: any
};
struct DomainMatch {
  std::string suffix;  // with its leading '.'
  std::string port;
  bool matchHost = false;  // the entry named a host: the host itself matches too
};

// The NO_PROXY list, read once per choice.
struct NoProxyList {
  bool all = false;
  std::vector<CIDR> ranges;
  std::vector<IPMatch> ips;
  std::vector<DomainMatch> domains;

  explicit NoProxyList(std::string_view list) {
    while (!list.empty()) {
      auto comma = list.find(',');
      std::string entry = base::ToLowerASCII(base::Trim(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (!entry.empty()) Add(entry);
      if (all) return;
    }
  }

  void Add(const std::string& p) {
    if (p == "*") {
      all = true;
      return;
    }
    if (auto range = ParseCIDR(p)) {
      ranges.push_back(*range);
      return;
    }
    std::string_view host = p, port;
    if (auto split = SplitHostPort(p)) {
      if (split->first.empty()) return;  // no host: a malformed entry
      host = split->first;
      port = split->second;
      if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    }
    if (auto ip = ParseIP(host)) {
      ips.push_back(IPMatch{*ip, std::string(port)});
      return;
    }
    if (host.empty()) return;
    if (host.starts_with("*.")) host.remove_prefix(1);
    DomainMatch m{.suffix = std::string(host), .port = std::string(port)};
    if (!host.starts_with('.')) {
      m.matchHost = true;
      m.suffix = "." + m.suffix;
    }
    domains.push_back(std::move(m));
  }

  // Whether a request to host:port goes through the proxy.
  bool UseProxy(std::string_view raw_host, std::string_view port) const {
    if (raw_host == "localhost") return false;
    auto ip = ParseIP(raw_host);
    if (ip && IsLoopback(*ip)) return false;
    if (all) return false;
    std::string host = base::ToLowerASCII(base::Trim(raw_host));
    auto port_matches = [&](const std::string& want) { return want.empty() || want == port; };
    if (ip) {
      for (const auto& r : ranges) {
        if (r.Contains(*ip)) return false;
      }
      for (const auto& m : ips) {
        if (m.ip.bytes == ip->bytes && port_matches(m.port)) return false;
      }
    }
    for (const auto& m : domains) {
      bool match = host.ends_with(m.suffix) || (m.matchHost && host == m.suffix.substr(1));
      if (match && port_matches(m.port)) return false;
    }
    return true;
  }
};

// value as a proxy URL with a scheme and a host; one without a scheme is
// http.
base::Result<std::string> ParseProxy(std::string_view value) {
  auto parse = [](const std::string& text) -> std::optional<std::string> {
    CurlUrl u(curl_url());
    if (!u || text.find('\0') != std::string::npos) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      return std::nullopt;
    }
    std::string scheme = base::ToLowerASCII(UrlPart(u.get(), CURLUPART_SCHEME));
    if (scheme.empty() || UrlPart(u.get(), CURLUPART_HOST).empty()) return std::nullopt;
    // Go's SOCKS5 dialer hands the host name to the proxy, as socks5h does.
    if (scheme == "socks5") {
      curl_url_set(u.get(), CURLUPART_SCHEME, "socks5h", CURLU_NON_SUPPORT_SCHEME);
    }
    return UrlPart(u.get(), CURLUPART_URL);
  };
  // "host:port" and "user:password@host:port" are http; a value that
  // names its scheme is taken as it is, or not at all.
  std::string text(value);
  auto proxy = text.find("://") == std::string::npos ? parse("http://" + text) : parse(text);
  if (!proxy) return base::Fail("invalid proxy address " + base::Quote(RedactURL(value)));
  std::string scheme = proxy->substr(0, proxy->find(':'));
  if (scheme != "http" && scheme != "https" && scheme != "socks5h") {
    return base::Fail("unsupported proxy scheme " + base::Quote(scheme) + " in " +
                      base::Quote(RedactURL(value)));
  }
  return std::move(*proxy);
}

}  // namespace

ProxyEnvironment ProxyEnvironmentFromOS() {
  return ProxyEnvironment{
      .HTTPProxy = Getenv("HTTP_PROXY", "http_proxy"),
      .HTTPSProxy = Getenv("HTTPS_PROXY", "https_proxy"),
      .NoProxy = Getenv("NO_PROXY", "no_proxy"),
  };
}

base::Result<std::string> ProxyForURL(const ProxyEnvironment& env, std::string_view url) {
  CurlUrl u(curl_url());
  if (!u) return base::Fail("out of memory");
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::string();  // the exchange itself reports the URL
  }
  std::string scheme = base::ToLowerASCII(UrlPart(u.get(), CURLUPART_SCHEME));
  std::string value = scheme == "https"  ? env.HTTPSProxy
                      : scheme == "http" ? env.HTTPProxy
                                         : std::string();
  if (value.empty()) return std::string();
  std::string host = UrlPart(u.get(), CURLUPART_HOST);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (!NoProxyList(env.NoProxy)
           .UseProxy(host, UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))) {
    return std::string();
  }
  return ParseProxy(value);
}

}  // namespace http
