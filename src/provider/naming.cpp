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

base::Result<std::string> PoolNamePrefix(std::string_view pool_id) {
  if (pool_id.size() < kPoolIDPrefixLength) {
    return base::Fail("pool ID " + base::Quote(pool_id) + " is shorter than " +
                      std::to_string(kPoolIDPrefixLength) +
                      " bytes; runner names are made from its first 8 bytes");
  }
  std::string prefix(kPrefix);
  prefix += pool_id.substr(0, kPoolIDPrefixLength);
  prefix += '-';
  return prefix;
}

base::Result<std::string> AppName(std::string_view pool_id, std::string_view instance_name) {
  auto prefix = PoolNamePrefix(pool_id);
  if (!prefix) return prefix;
  return *prefix + base::ToLower(instance_name);
}

bool IsRunnerName(std::string_view app_name) {
  return app_name.size() > kPoolPartLength && app_name.starts_with(kPrefix) &&
         app_name[kPoolPartLength - 1] == '-';
}

std::string_view InstanceNameOf(std::string_view app_name) {
  if (app_name.size() < kPoolPartLength) return {};
  return app_name.substr(kPoolPartLength);
}

bool MatchesInstance(std::string_view name, std::string_view lower_instance_id) {
  return name.ends_with(lower_instance_id);
}

std::string_view StatusOf(std::string_view state) {
  return state == "Ready" ? "running" : "unknown";
}

}  // namespace provider
