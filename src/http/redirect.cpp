// Following a redirect by hand, so that the sender decides which statuses
// count and where credentials may go, rather than libcurl.
#include "http/redirect.h"

#include <curl/curl.h>

#include "base/ascii.h"
#include "base/quote.h"
#include "http/curl_url.h"

namespace http {
namespace {

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(std::string_view url) {
  CurlUrl u(curl_url());
  if (!u) return std::nullopt;
  std::string text(url);
  // The flag lets schemes that libcurl cannot speak parse too, so a redirect to one is refused as
  // another origin rather than reported as a malformed URL.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return Origin{base::ToLowerASCII(UrlPart(u.get(), CURLUPART_SCHEME)),
                base::ToLowerASCII(UrlPart(u.get(), CURLUPART_HOST)),
                UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

base::Result<std::string> ResolveReference(std::string_view base, std::string_view location) {
  auto fail = [&](std::string_view reason) {
    return base::Fail("failed to parse Location header " + base::Quote(location) + ": " +
                      std::string(reason));
  };
  CurlUrl u(curl_url());
  if (!u) return fail("out of memory");
  std::string text(base);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  std::string ref(location);
  // c_str() ends at the first NUL, so without this check a cut-off location would be followed.
  if (ref.find('\0') != std::string::npos) return fail("invalid control character in URL");
  // Setting a URL on a handle that holds one resolves it as a reference.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  std::string resolved = UrlPart(u.get(), CURLUPART_URL);
  if (resolved.empty()) return fail("no URL");
  return resolved;
}

bool SameOrigin(std::string_view a, std::string_view b) {
  auto x = OriginOf(a), y = OriginOf(b);
  // Two URLs that both fail to parse would compare equal as empty optionals, so each must hold a
  // value first.
  return x && y && *x == *y;
}

Request RedirectedRequest(const Request& req, int status, std::string target) {
  Request next;
  next.Method = req.Method;
  // Credentials among the headers are copied too, so the caller must have checked SameOrigin
  // before sending the result.
  next.Header = req.Header;
  if (status == 307 || status == 308) {
    next.Body = req.Body;
  } else if (req.Method != "GET" && req.Method != "HEAD") {
    // Body stays unset on this path, so even a GET that carried one goes on without it.
    next.Method = "GET";
  }
  next.URL = std::move(target);
  return next;
}

}  // namespace http
