// The bound on each text that the platform sends into an error, and the cut
// of a text past it: masked first, so that a cut never leaves the start of a
// secret readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnvelo::v2::internal {

// The most bytes of the platform's text that one error keeps: of a stream's
// messages in all, of its result's message, and of an error answer's body.
inline constexpr std::size_t kMaxKeptTextBytes = 64 * 1024;

// The bytes past that bound that are held of a longer text and masked with
// the ones kept, so that a secret that the bound would cut in two is masked
// whole before the cut. A bearer token comes in a login answer of at most
// 1 MiB, so that no secret of the run is longer.
inline constexpr std::size_t kMaskLookahead = 1 << 20;

// What is held of one text: its first bytes up to the bound and the
// look-ahead.
inline constexpr std::size_t kHeldTextBytes = kMaxKeptTextBytes + kMaskLookahead;

// The first bytes of a text (its first kHeldTextBytes or more, or all of it)
// that does not fit in room, cut to fit: the run's secrets are masked, then
// the text is cut at room, or before it where the cut would split a mask or
// a UTF-8 character. It ends in "... (cut at <kept> of <full_size> bytes)",
// or "... (cut at <kept> bytes)" when the text's whole size is unknown.
std::string CutText(std::string text, std::size_t room, std::optional<std::uint64_t> full_size);

// A refusal's body as its error keeps it: whole within the bound, else cut
// there once masked. A request that reads kHeldTextBytes of a refusal's
// body at most (Limits.MaxErrorBody) gets a longer one cut by the transport,
// its size unknown.
std::string ErrorBodyText(std::string_view body);

}  // namespace tarnvelo::v2::internal
