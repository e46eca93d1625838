// App names, the tests that select runners by name, and the status of a
// state. All comparisons are byte for byte; only GARM's names are lower-cased.
#include "provider/naming.h"

#include <openssl/sha.h>

#include <cstdint>

#include "base/unicode.h"

namespace provider {
namespace {

constexpr std::string_view kPrefix = "garm-";
// The bytes that stand for the pool in a name.
constexpr std::size_t kPoolTagLength = 8;
// "garm-" + 8 bytes + "-"
constexpr std::size_t kPoolPartLength = kPrefix.size() + kPoolTagLength + 1;
// A scale set's tag (HashTag).
constexpr std::size_t kHashTagLength = 17;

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

// The tag of any other ID: "s" and the first 80 bits of the SHA-256 of
// its bytes in 16 characters of lower-case base32 (RFC 4648's alphabet,
// a-z and 2-7). 17 characters without a "-" can never be the 8 of a UUID,
// nor a scale set's tag be found for another's by any search; the "s", no
// hexadecimal digit, tells it from a UUID's at a glance.
std::string HashTag(std::string_view id) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest);
  constexpr std::string_view kBase32 = "abcdefghijklmnopqrstuvwxyz234567";
  std::string tag = "s";
  // 10 bytes are 16 groups of 5 bits, read from the most significant.
  for (std::size_t bit = 0; bit < 80; bit += 5) {
    const unsigned pair = unsigned{digest[bit / 8]} << 8 | digest[bit / 8 + 1];
    tag += kBase32[(pair >> (11 - bit % 8)) & 0x1f];
  }
  return tag;
}

// A scale set's tag in an app name: "s", then base32 to the tag's length.
bool IsHashTag(std::string_view tag) {
  if (tag.size() != kHashTagLength || tag.front() != 's') return false;
  for (char c : tag) {
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  }
  return true;
}

// The length of the pool part ("garm-", a tag, "-") that name begins with,
// 0 when it begins with none: a UUID's 8 bytes, or a scale set's tag.
std::size_t PoolPartLength(std::string_view name) {
  if (!name.starts_with(kPrefix)) return 0;
  if (name.size() >= kPoolPartLength && name[kPoolPartLength - 1] == '-') return kPoolPartLength;
  const std::size_t hashed = kPrefix.size() + kHashTagLength + 1;
  if (name.size() >= hashed && name[hashed - 1] == '-' &&
      IsHashTag(name.substr(kPrefix.size(), kHashTagLength))) {
    return hashed;
  }
  return 0;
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
  const std::size_t pool_part = PoolPartLength(app_name);
  return pool_part != 0 && app_name.size() > pool_part;
}

std::string_view InstanceNameOf(std::string_view app_name) {
  const std::size_t pool_part = PoolPartLength(app_name);
  return pool_part == 0 ? std::string_view() : app_name.substr(pool_part);
}

bool MatchesInstance(std::string_view name, std::string_view lower_instance_id) {
  return name.ends_with(lower_instance_id);
}

std::string_view StatusOf(std::string_view state) {
  return state == "Ready" ? "running" : "unknown";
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
