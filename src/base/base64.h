// Base64 as Go's encoding/base64 writes it, in the standard alphabet and in
// the URL one, padded or not: the JSON writer's bytes, and the forms of a
// secret that the masking looks for.
#pragma once

#include <string>
#include <string_view>

namespace base {

inline constexpr std::string_view kBase64Standard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64URL =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// bytes in base64 of alphabet (64 digits), with '=' padding to a multiple
// of four digits when pad.
std::string EncodeBase64(std::string_view bytes, std::string_view alphabet = kBase64Standard,
                         bool pad = true);

}  // namespace base
