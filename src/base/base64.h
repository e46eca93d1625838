// Base64 as Go's encoding/base64 writes and reads it, in the standard
// alphabet and in the URL one, padded or not: the JSON writer's and reader's
// bytes, and the forms of a secret that the masking looks for.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

inline constexpr std::string_view kBase64Standard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64URL =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// bytes in base64 of alphabet (64 digits), with '=' padding to a multiple
// of four digits when pad.
std::string EncodeBase64(std::string_view bytes, std::string_view alphabet = kBase64Standard,
                         bool pad = true);

// The forms of base64 text that DecodeBase64 takes.
enum class Base64Form {
  // The standard alphabet, padded, as Go's base64.StdEncoding reads it.
  kStandard,
  // Either alphabet, padded or not: how some encoder may have written a
  // text (the log's scrubbing looks into every such string).
  kAny,
};

// The value of the base64 digit c of form (0 to 63), -1 for a byte that is
// no digit of it.
int Base64Digit(char c, Base64Form form);

// The bytes that text holds in base64 of form; line breaks (CR and LF) are
// passed over anywhere, as Go's decoder passes them over. A text of another
// form is "illegal base64 data at input byte N", N counted without the line
// breaks.
Result<std::string> DecodeBase64(std::string_view text, Base64Form form = Base64Form::kStandard);

}  // namespace base
