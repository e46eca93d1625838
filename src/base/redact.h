// The run's secrets and their masking: every error text and log line passes
// through Redact before it leaves the process.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// What a masked secret reads as.
inline constexpr std::string_view kMask = "xxxxx";

// A set of secrets and the masking of them in a text. Each secret is masked
// as written and in the escaped forms that JSON (once or twice) and %q give
// it, since a platform that echoes a request returns it as JSON. Safe to use
// from any thread.
class Redactor {
 public:
  // Empty texts are ignored: they would match everywhere.
  void Add(std::string_view secret);
  // Replaces every stretch of text (from byte from on) covered by a secret
  // with one kMask; a text without a secret is left as it is, uncopied.
  void Apply(std::string& text, std::size_t from = 0) const;

 private:
  mutable std::shared_mutex mu_;
  std::vector<std::string> forms_;
};

// The process's secrets: the password and runner token when the credentials
// are read, the instance token from the bootstrap record, the bearer token
// when the login returns it.
void RegisterSecret(std::string_view secret);
// text with the process's secrets masked.
std::string Redact(std::string text);
void RedactInPlace(std::string& text, std::size_t from = 0);

}  // namespace base
