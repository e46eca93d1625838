// App names, the tests that select runners by name, and the status of a
// state. All comparisons are byte for byte; only GARM's names are lower-cased.
#include "provider/naming.h"

#include <cstdint>

#include "base/unicode.h"

namespace provider {
namespace {

constexpr std::string_view kPrefix = "garm-";
// The bytes that stand for the pool in a name.
constexpr std::size_t kPoolTagLength = 8;
// "garm-" + 8 bytes + "-"
constexpr std::size_t kPoolPartLength = kPrefix.size() + kPoolTagLength + 1;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// 8-4-4-4-12 lower-case hexadecimal digits, as GARM writes its pool IDs.
// Upper-case digits are not taken: such an ID gives a tag of hexadecimal
// digits instead, so that every name stays lower-case, as Kubernetes wants a
// Deployment's name.
bool IsCanonicalUUID(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !IsLowerHex(id[i])) return false;
  }
  return true;
}

// The 32-bit FNV-1a hash of id's bytes, in 8 lower-case hexadecimal digits
// (FNV-1a of "a" is e40c292c): the same in every run and on every machine.
std::string HashTag(std::string_view id) {
  std::uint32_t hash = 2166136261U;
  for (unsigned char c : id) {
    hash ^= c;
    hash *= 16777619U;
  }
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string tag(kPoolTagLength, '0');
  for (std::size_t i = kPoolTagLength; i-- > 0; hash >>= 4) tag[i] = kDigits[hash & 0xf];
  return tag;
}

}  // namespace

base::Result<std::string> PoolNamePrefix(std::string_view pool_id) {
  if (pool_id.empty()) return base::Fail("the pool ID is empty; runner names are made from it");
  std::string prefix(kPrefix);
  if (IsCanonicalUUID(pool_id)) {
    prefix += pool_id.substr(0, kPoolTagLength);
  } else {
    prefix += HashTag(pool_id);
  }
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

bool InPool(std::string_view name, std::string_view pool_prefix) {
  return name.starts_with(pool_prefix);
}

bool IsGARMPoolID(std::string_view pool_id) {
  constexpr std::size_t kUUIDLength = 36;
  if (IsCanonicalUUID(pool_id)) return true;
  // "<name>-<entity id>", with a name of at least one byte.
  return pool_id.size() > kUUIDLength + 1 && pool_id[pool_id.size() - kUUIDLength - 1] == '-' &&
         IsCanonicalUUID(pool_id.substr(pool_id.size() - kUUIDLength));
}

std::optional<std::string> CanonicalUUID(std::string_view pool_id) {
  std::string_view id = pool_id;
  if (id.size() > 9 && base::EqualFold(id.substr(0, 9), "urn:uuid:")) id.remove_prefix(9);
  if (id.size() > 2 && id.front() == '{' && id.back() == '}') id = id.substr(1, id.size() - 2);
  std::string digits;
  for (char c : id) {
    if (c == '-') continue;
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (!IsLowerHex(lower)) return std::nullopt;
    digits += lower;
  }
  constexpr std::size_t kDigits = 32;
  if (digits.size() != kDigits) return std::nullopt;
  // Dashes, where there are any, stand where the canonical form has them.
  if (id.find('-') != std::string_view::npos && id.size() != 36) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < kDigits; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += digits[i];
  }
  if (id.find('-') != std::string_view::npos && base::ToLower(id) != out) return std::nullopt;
  return out;
}

}  // namespace provider
