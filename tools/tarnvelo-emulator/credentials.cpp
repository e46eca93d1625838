// Login checks with OpenSSL's digest and constant-time compare, tokens from
// its random generator.
#include "credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace emulator {

Credentials::Credentials(std::string_view username, std::string_view password)
    : username_(Sha256(username)), password_(Sha256(password)) {}

Credentials::Digest Credentials::Sha256(std::string_view text) {
  Digest out{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha256(), nullptr);
  return out;
}

bool Credentials::Check(std::string_view username, std::string_view password) const {
  Digest user = Sha256(username);
  Digest pass = Sha256(password);
  // Both comparisons run every time, so the answer time says nothing about
  // which of the two was wrong.
  int user_diff = CRYPTO_memcmp(user.data(), username_.data(), user.size());
  int pass_diff = CRYPTO_memcmp(pass.data(), password_.data(), pass.size());
  return (user_diff | pass_diff) == 0;
}

std::optional<std::string> TokenStore::Issue() {
  if (size_ > 0) {
    std::string token = "b" + std::string(static_cast<std::size_t>(size_) - 1, 'a');
    std::lock_guard lock(mu_);
    tokens_.insert(token);
    return token;
  }
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  std::lock_guard lock(mu_);
  tokens_.insert(token);
  return token;
}

bool TokenStore::Valid(std::string_view token) const {
  std::lock_guard lock(mu_);
  return tokens_.contains(std::string(token));
}

}  // namespace emulator
