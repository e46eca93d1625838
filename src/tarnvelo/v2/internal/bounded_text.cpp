// Cutting a text of the platform's to its bound once its secrets are masked.
#include "tarnvelo/v2/internal/bounded_text.h"

#include <fmt/format.h>

#include "mask/redactor.h"
#include "mask/registry.h"

namespace tarnvelo::v2::internal {
namespace {

// Where text is best cut at or before at: not inside a mask (which would
// leave a part of it), nor inside a UTF-8 character.
std::size_t CutPoint(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const std::size_t mask_size = mask::kMask.size();
  for (std::size_t p = at >= mask_size - 1 ? at - (mask_size - 1) : 0; p < at; ++p) {
    if (text.substr(p, mask_size) == mask::kMask) {
      at = p;
      break;
    }
  }
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string CutText(std::string text, std::size_t room, std::optional<std::uint64_t> full_size) {
  mask::RedactInPlace(text);
  text.resize(CutPoint(text, room));
  if (full_size) return fmt::format("{}... (cut at {} of {} bytes)", text, text.size(), *full_size);
  return fmt::format("{}... (cut at {} bytes)", text, text.size());
}

std::string ErrorBodyText(std::string_view body) {
  if (body.size() <= kMaxKeptTextBytes) return std::string(body);
  std::optional<std::uint64_t> size;
  if (body.size() <= kHeldTextBytes) size = body.size();
  return CutText(std::string(body.substr(0, kHeldTextBytes)), kMaxKeptTextBytes, size);
}

}  // namespace tarnvelo::v2::internal
