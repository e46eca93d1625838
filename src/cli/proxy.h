// Which proxy the platform's requests go through, in the words of the check
// report: the HTTP layer's own choice for the URL, and the variable behind it.
#pragma once

#include <string_view>
#include <vector>

#include "cli/report.h"

namespace cli {

// "proxy" (the proxy URL with its password masked, "" for none) and, when
// the variable for the URL's scheme is set, "proxy_variable" with its name.
std::vector<Fact> ProxyFacts(std::string_view url);

// Whether url's scheme is https, in any letter case.
bool IsHTTPS(std::string_view url);

}  // namespace cli
