// Go's net/url.Parse rules: scheme, "//" authority with user information and
// host, percent-decoding with its checks, path, query and fragment.
#include "workload/url.h"

#include <algorithm>
#include <expected>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/quote.h"

namespace workload {
namespace {

// A reason behind `parse "<url>": `, in Go's words.
using Reason = std::string;
template <class T>
using Parsed = std::expected<T, Reason>;

// Which part of the URL a text comes from: decides what may be escaped.
enum class Part { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The ASCII bytes a host may hold unescaped: unreserved, sub-delims, and the
// ":", "[", "]" of a port and an IPv6 literal; "<", ">" and '"' because hosts
// cannot escape ASCII, so escaping them would make them unparsable.
bool HostAllows(unsigned char c) {
  constexpr std::string_view kMarks = "!$&'()*+,;=:[]<>\"-_.~";
  return IsAlnum(c) || kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

Reason EscapeError(std::string_view s) { return "invalid URL escape " + base::Quote(s); }

// Checks every escape (and, in a host, every byte) before decoding any, so
// the first fault from the left is the one reported.
Parsed<std::string> Unescape(std::string_view s, Part part) {
  bool host = part == Part::kHost || part == Part::kZone;
  bool escaped = false;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c != '%') {
      if (host && c < 0x80 && !HostAllows(c)) {
        return std::unexpected("invalid character " + base::Quote(s.substr(i, 1)) +
                               " in host name");
      }
      ++i;
      continue;
    }
    escaped = true;
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
      return std::unexpected(EscapeError(s.substr(i, 3)));
    }
    std::string_view escape = s.substr(i, 3);
    unsigned value = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
    // A host escapes only non-ASCII bytes, and "%25" for the "%" that opens
    // an IPv6 zone; a zone may escape only what it could also write plainly.
    if (part == Part::kHost && value < 0x80 && escape != "%25") {
      return std::unexpected(EscapeError(escape));
    }
    if (part == Part::kZone && escape != "%25" && value != ' ' && !HostAllows(value)) {
      return std::unexpected(EscapeError(escape));
    }
    i += 3;
  }
  if (!escaped) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out += static_cast<char>(Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A leading "scheme:", where the scheme is a letter followed by letters,
// digits, "+", "-" or "."; anything else means the text has no scheme.
Parsed<std::pair<std::string_view, std::string_view>> SplitScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::unexpected("missing protocol scheme");
      return std::pair{raw.substr(0, i), raw.substr(i + 1)};
    }
    break;
  }
  return std::pair{std::string_view{}, raw};
}

// Empty, or ":" followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Reason InvalidPort(std::string_view port) {
  return "invalid port " + base::Quote(port) + " after host";
}

Parsed<std::string> ParseHost(std::string_view host) {
  if (host.starts_with('[')) {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return std::unexpected("missing ']' in host");
    std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) return std::unexpected(InvalidPort(port));
    auto zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto address = Unescape(host.substr(0, zone), Part::kHost);
      if (!address) return address;
      auto zone_id = Unescape(host.substr(zone, close - zone), Part::kZone);
      if (!zone_id) return zone_id;
      auto tail = Unescape(host.substr(close), Part::kHost);
      if (!tail) return tail;
      return *address + *zone_id + *tail;
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port)) return std::unexpected(InvalidPort(port));
  }
  return Unescape(host, Part::kHost);
}

bool ValidUserinfo(std::string_view s) {
  constexpr std::string_view kMarks = "-._:~!$&'()*+,;=%@";
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return IsAlnum(static_cast<unsigned char>(c)) || kMarks.find(c) != std::string_view::npos;
  });
}

// The host is checked before the user information, as Go does.
Parsed<void> ParseAuthority(std::string_view authority, URL& url) {
  auto at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return std::unexpected(host.error());
  url.host = std::move(*host);
  if (at == std::string_view::npos) return {};
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return std::unexpected("net/url: invalid userinfo");
  auto colon = userinfo.find(':');
  auto username = Unescape(userinfo.substr(0, colon), Part::kUserPassword);
  if (!username) return std::unexpected(username.error());
  url.username = std::move(*username);
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), Part::kUserPassword);
    if (!password) return std::unexpected(password.error());
    url.password = std::move(*password);
  }
  return {};
}

// Everything before the "#".
Parsed<URL> ParseReference(std::string_view raw) {
  if (std::any_of(raw.begin(), raw.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return std::unexpected("net/url: invalid control character in URL");
  }
  URL url;
  auto split = SplitScheme(raw);
  if (!split) return std::unexpected(split.error());
  auto [scheme, rest] = *split;
  url.scheme = base::ToLowerASCII(scheme);
  if (auto query = rest.find('?'); query != std::string_view::npos) {
    url.raw_query = rest.substr(query + 1);
    rest = rest.substr(0, query);
  }
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = rest;  // a rootless path such as mailto:someone
      return url;
    }
    // A relative reference like "cache_object:foo/bar" would read as a
    // scheme that failed: refuse it instead.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return std::unexpected("first path segment in URL cannot contain colon");
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (auto parsed = ParseAuthority(authority, url); !parsed) {
      return std::unexpected(parsed.error());
    }
  }
  auto path = Unescape(rest, Part::kPath);
  if (!path) return std::unexpected(path.error());
  url.path = std::move(*path);
  return url;
}

}  // namespace

base::Result<URL> ParseURL(std::string_view raw) {
  auto hash = raw.find('#');
  std::string_view reference = raw.substr(0, hash);
  auto url = ParseReference(reference);
  // Go names only the part before "#" when that part fails.
  if (!url) return base::Fail("parse " + base::Quote(reference) + ": " + url.error());
  if (hash == std::string_view::npos || hash + 1 == raw.size()) return std::move(*url);
  auto fragment = Unescape(raw.substr(hash + 1), Part::kFragment);
  if (!fragment) return base::Fail("parse " + base::Quote(raw) + ": " + fragment.error());
  url->fragment = std::move(*fragment);
  return std::move(*url);
}

}  // namespace workload
