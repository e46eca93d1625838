// A set of secrets and their masking in a text: the forms a secret is
// found in, and the rules that keep a masked text readable and JSON valid.
#pragma once

#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mask/pattern_search.h"

namespace mask {

// What a masked secret reads as.
inline constexpr std::string_view kMask = "xxxxx";

// A secret, or a form of one, shorter than this is masked only where it
// stands as a whole word (no letter, digit, '_', '-' or non-ASCII byte
// right before or after it, so that "1" leaves "fra-1" alone): masked
// everywhere, a password such as "e" or "1" would garble every text and
// spell itself out.
inline constexpr std::size_t kShortSecret = 8;

// A set of secrets and the masking of them in a text. A platform that
// echoes a request returns it in its own encoding, so a secret is found
// as written and with any of its characters, in any mix and either hex
// case, escaped as JSON or Go's %q write them (\uXXXX, \/, \", \xHH ...),
// percent-encoded or form-encoded, and in base64 of either alphabet, whole
// or inside a longer base64 text; and in these encodings nested (escaped
// three times as a JSON string in a JSON body in an error text holds it,
// JSON inside base64 or percent encoding, base64 in lines), up to
// kMaxViewDepth deep (mask/marks.h). Each stretch of text found becomes one
// mask, and escapes are masked whole; nothing else of the text changes. A
// text that is a JSON value, or that ends in one starting at its first '{'
// or '[' (as a log line of JSON does), stays valid JSON: there only the
// contents of strings are masked, and a number or literal that a secret
// covers becomes the string "xxxxx". The time Apply takes is linear in the
// text, whatever the secrets hold (and a logarithm of it for each mark
// found). Safe to use from any thread.
class Redactor {
 public:
  // Empty texts are ignored: they would match everywhere.
  void Add(std::string_view secret);
  // password as Add takes it, and the base64 of "username:password" that an
  // HTTP Basic Authorization header carries.
  void AddLogin(std::string_view username, std::string_view password);
  // Masks every secret found in text from byte from on; a text without a
  // secret is left as it is, uncopied.
  void Apply(std::string& text, std::size_t from = 0) const;

 private:
  // With mu_ held.
  void AddPattern(std::string bytes);
  void AddBase64Forms(std::string_view bytes);
  // Holding lock (shared), until search_ is of every pattern: the search is
  // built on the first Apply after an Add, so that adding many secrets
  // costs one build, not one each.
  void UpdateSearch(std::shared_lock<std::shared_mutex>& lock) const;

  mutable std::shared_mutex mu_;
  // Every form of every secret; those shorter than kShortSecret match
  // whole words only.
  std::vector<std::string> patterns_;
  mutable PatternSearch search_;  // of patterns_ unless stale_
  mutable bool stale_ = false;
  bool spaces_ = false;  // a pattern holds a space
};

}  // namespace mask
