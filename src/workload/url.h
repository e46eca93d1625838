// A URL reader that splits and checks a URL as Go's net/url.Parse does, so
// that repository URLs pass, fail and read the way GARM reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace workload {

// The parts of a parsed URL, decoded where Go decodes them.
struct URL {
  std::string scheme;                   // lower case; empty for a reference without one
  std::string opaque;                   // the rest after "scheme:" when it does not start with "/"
  std::optional<std::string> username;  // set when the authority has user information
  std::optional<std::string> password;  // set when the user information has a ":"
  std::string host;                     // with ":port" and IPv6 brackets, percent-decoded
  std::string path;                     // percent-decoded
  std::string raw_query;                // as written, without "?"
  std::string fragment;                 // percent-decoded, without "#"
};

// Fails with Go's text: parse "<url>": <reason>, the URL quoted as %q does.
base::Result<URL> ParseURL(std::string_view raw);

}  // namespace workload
