// The proxy facts of the connection step. The choice is the client's (as
// every request makes it); this only names the variable.
#include "cli/proxy.h"

#include <cstdlib>
#include <string>

#include "base/ascii.h"
#include "tarnvelo/v2/connection.h"

namespace cli {
namespace {

// The spelling that is set, upper case first as the client reads them.
std::string VariableName(bool https) {
  const char* upper = https ? "HTTPS_PROXY" : "HTTP_PROXY";
  const char* value = std::getenv(upper);
  if (value != nullptr && *value != '\0') return upper;
  return https ? "https_proxy" : "http_proxy";
}

}  // namespace

bool IsHTTPS(std::string_view url) { return base::HasPrefixFoldASCII(url, "https://"); }

std::vector<Fact> ProxyFacts(std::string_view url) {
  auto choice = tarnvelo::v2::ProxyFor(url);
  const bool set = choice.VariableSet;
  std::string variable = set ? VariableName(IsHTTPS(url)) : std::string();
  const auto& proxy = choice.Proxy;
  Fact fact{.key = "proxy", .value = std::string()};
  if (!proxy) {
    // The login then fails with the reason.
    fact.text = "proxy from " + variable + " not usable";
  } else if (!proxy->empty()) {
    fact.value = *proxy;
    fact.label = "proxy {} (" + variable + ")";
  } else if (set) {
    fact.text = "proxy none: the URL is exempt from " + variable +
                " (localhost, a loopback address or NO_PROXY)";
  } else {
    fact.text = "proxy none";
  }
  std::vector<Fact> facts{std::move(fact)};
  if (set) facts.push_back(Fact{.key = "proxy_variable", .value = variable, .text = ""});
  return facts;
}

}  // namespace cli
