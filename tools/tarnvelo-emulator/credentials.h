// The login the emulator accepts and the bearer tokens it has handed out.
// Only digests of the accepted user name and password are kept.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace emulator {

class Credentials {
 public:
  Credentials(std::string_view username, std::string_view password);
  // Compares in constant time, whatever the lengths and which part differs.
  bool Check(std::string_view username, std::string_view password) const;

 private:
  using Digest = std::array<unsigned char, 32>;
  static Digest Sha256(std::string_view text);
  Digest username_;
  Digest password_;
};

class TokenStore {
 public:
  // size 0: each token random; else each the same, "b" and then 'a's.
  explicit TokenStore(int size = 0) : size_(size) {}
  // A fresh token, now valid; nullopt when the system has no randomness to
  // give.
  std::optional<std::string> Issue();
  bool Valid(std::string_view token) const;

 private:
  int size_;
  mutable std::mutex mu_;
  std::unordered_set<std::string> tokens_;
};

}  // namespace emulator
