// libcurl's URL parser as the proxy choice and the redirect check use it: a
// handle that frees itself and a part read out as text.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace http {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A part of the URL that u holds, with libcurl's flags for reading it; ""
// when it has none.
std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0);

}  // namespace http
