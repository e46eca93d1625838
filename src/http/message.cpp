// Header lists, request construction with URL checking, and URL redaction.
#include "http/message.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "base/quote.h"
#include "http/curl_url.h"
#include "mask/redactor.h"

namespace http {
namespace {

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  // strchr also finds the terminating NUL of its list, so a NUL character has to be ruled out
  // before the call.
  return std::ranges::all_of(s, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
  });
}

// RFC 3986's scheme: a letter, then letters, digits, '+', '-' and '.'.
bool IsScheme(std::string_view s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !letter(s[0])) return false;
  return std::ranges::all_of(s, [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

// The new field goes to the end of the list, not to the place of the old one. Del runs first, so
// value must not be a view that Get gave for the same name.
void Headers::Set(std::string_view name, std::string_view value) {
  Del(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return base::EqualFoldASCII(f.first, name); });
}

// The view points into the stored string, so it holds only until the list is changed or destroyed.
std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (base::EqualFoldASCII(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

base::Result<Request> NewRequest(std::string_view method, std::string_view url,
                                 std::optional<std::string> body) {
  if (!IsToken(method)) return base::Fail("invalid method " + base::Quote(method));
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return base::Fail("out of memory");
  std::string text(url);
  // libcurl gets a C string and would stop at the first NUL, checking a shorter URL than the one
  // the request keeps.
  if (text.find('\0') != std::string::npos) {
    return base::Fail("parse " + base::Quote(RedactURL(url)) +
                      ": invalid control character in URL");
  }
  // The scheme is checked when the request is sent, so that an unsupported
  // one fails the exchange rather than the request's construction.
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return base::Fail("parse " + base::Quote(RedactURL(url)) + ": " + curl_url_strerror(rc));
  }
  // The parsed handle served only as a check; the request carries the URL as it was written, not
  // libcurl's form of it.
  return Request{.Method = std::string(method), .URL = std::move(text), .Body = std::move(body)};
}

// The view is into Body and lives no longer than the response. With a BodyError the part that did
// arrive is not given here, though Body may still hold it.
base::Result<std::string_view> Response::ReadBody() const {
  if (BodyError) return base::Fail(*BodyError);
  return std::string_view(Body);
}

std::string RedactURL(std::string_view url) {
  // Where the authority starts: after "scheme://", after a leading "//", or
  // at the start of a text without either.
  std::size_t start = 0;
  std::size_t colon = url.find(':');
  // The "//" test tells a scheme from a user name: in "user:pw@host" the first colon is followed
  // by "pw", so start stays 0.
  if (colon != std::string_view::npos && IsScheme(url.substr(0, colon)) &&
      url.substr(colon + 1, 2) == "//") {
    start = colon + 3;
  } else if (url.starts_with("//")) {
    start = 2;
  }
  std::size_t at = url.rfind('@');
  // Without an '@' past start there is no user information to mask, and the text comes back
  // unchanged.
  if (at == std::string_view::npos || at <= start) return std::string(url);
  std::string_view userinfo = url.substr(start, at - start);
  std::size_t separator = userinfo.find(':');
  std::string out(url.substr(0, start));
  if (separator != std::string_view::npos) out += userinfo.substr(0, separator + 1);
  out += mask::kMask;
  out += url.substr(at);
  return out;
}

base::Result<URLParts> ParseURL(std::string_view url) {
  URLParts parts;
  for (std::string_view scheme : {"https", "http"}) {
    // The prefix is compared without regard to case, but the scheme stored is the literal from the
    // list, which is what makes it lower case.
    if (base::HasPrefixFoldASCII(url, std::string(scheme) + "://")) {
      parts.Scheme = scheme;
      break;
    }
  }
  if (parts.Scheme.empty()) return base::Fail("it does not begin with http:// or https://");
  CurlUrl u(curl_url());
  if (!u) return base::Fail("out of memory");
  const std::string text(url);
  if (auto rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return base::Fail(curl_url_strerror(rc));
  }
  parts.Host = UrlPart(u.get(), CURLUPART_HOST);
  // libcurl gives an IPv6 host in brackets; "[::1]" becomes "::1", the form that inet_pton in
  // IsLoopbackHost can read.
  if (parts.Host.size() > 2 && parts.Host.front() == '[' && parts.Host.back() == ']') {
    parts.Host = parts.Host.substr(1, parts.Host.size() - 2);
  }
  if (parts.Host.empty()) return base::Fail("it names no host");
  return parts;
}

// Decided from the text alone, with no name lookup: a name that merely resolves to a loopback
// address gives false.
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

}  // namespace http
