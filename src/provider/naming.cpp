// App names, the tests that select runners by name, and the status of a
// state. All comparisons are byte for byte; only GARM's names are lower-cased.
#include "provider/naming.h"

#include "base/quote.h"
#include "base/unicode.h"

namespace provider {
namespace {

constexpr std::string_view kPrefix = "garm-";
// "garm-" + 8 bytes + "-"
constexpr std::size_t kPoolPartLength = kPrefix.size() + kPoolIDPrefixLength + 1;

}  // namespace

base::Result<std::string> PoolNamePrefix(std::string_view poolID) {
  if (poolID.size() < kPoolIDPrefixLength) {
    return base::Fail("pool ID " + base::Quote(poolID) + " is shorter than " +
                      std::to_string(kPoolIDPrefixLength) +
                      " bytes; runner names are made from its first 8 bytes");
  }
  std::string prefix(kPrefix);
  prefix += poolID.substr(0, kPoolIDPrefixLength);
  prefix += '-';
  return prefix;
}

base::Result<std::string> AppName(std::string_view poolID, std::string_view instanceName) {
  auto prefix = PoolNamePrefix(poolID);
  if (!prefix) return prefix;
  return *prefix + base::ToLower(instanceName);
}

bool IsRunnerName(std::string_view appName) {
  return appName.size() > kPoolPartLength && appName.starts_with(kPrefix) &&
         appName[kPoolPartLength - 1] == '-';
}

std::string_view InstanceNameOf(std::string_view appName) {
  if (appName.size() < kPoolPartLength) return {};
  return appName.substr(kPoolPartLength);
}

bool MatchesInstance(std::string_view name, std::string_view lowerInstanceID) {
  return name.ends_with(lowerInstanceID);
}

std::string_view StatusOf(std::string_view state) {
  return state == "Ready" ? "running" : "unknown";
}

}  // namespace provider
