// The redirects that the sender follows itself: which statuses, where they
// lead, and how the request changes on the way.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"

namespace http {

// How many redirects one exchange follows before it fails.
inline constexpr int kMaxRedirects = 10;

// 301, 302, 303, 307 and 308; every other status, 300 and 304 included, is
// an answer of its own.
bool IsFollowedRedirect(int status);

// The absolute URL that location names, resolved against base.
base::Result<std::string> ResolveReference(std::string_view base, std::string_view location);

// Both URLs have the same scheme, host and port (a missing port is the
// scheme's own).
bool SameOrigin(std::string_view a, std::string_view b);

// The request to send to target (of the same origin) after a redirect with
// status: 301, 302 and 303 turn any method but GET and HEAD into GET and send
// no body; 307 and 308 repeat the method and the body. The headers go along.
Request RedirectedRequest(const Request& req, int status, std::string target);

}  // namespace http
