// The process's one Redactor.
#include "mask/registry.h"

#include "mask/redactor.h"

namespace mask {
namespace {

// Shares one Redactor, built once at the first call even under threads, between registering and
// masking.
Redactor& RunSecrets() {
  static Redactor secrets;
  return secrets;
}

}  // namespace

void RegisterSecret(std::string_view secret) { RunSecrets().Add(secret); }

void RegisterLogin(std::string_view username, std::string_view password) {
  RunSecrets().AddLogin(username, password);
}

std::string Redact(std::string text) {
  RunSecrets().Apply(text);
  return text;
}

// Bytes before from stay as they are; from at or past the end changes nothing.
void RedactInPlace(std::string& text, std::size_t from) { RunSecrets().Apply(text, from); }

}  // namespace mask
