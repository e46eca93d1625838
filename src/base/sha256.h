// SHA-256 (FIPS 180-4) of a text: the scale sets' name tags are made from
// it, so that no search finds an ID whose tag another one has.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace base {

std::array<std::uint8_t, 32> Sha256(std::string_view data);

}  // namespace base
