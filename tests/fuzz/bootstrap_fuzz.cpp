// The bootstrap record as GARM writes it on standard input. Whatever decodes
// must encode, and the encoding must decode to a record that encodes the same.
#include "base/json_codec.h"
#include "fuzz_check.h"
#include "hostprotocol/instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = hostprotocol::DecodeInstanceBootstrap(fuzz::Text(data, size));
  if (!decoded) {
    FUZZ_CHECK(!decoded.error().Text().empty());
    return 0;
  }
  auto first = base::json::Marshal(*decoded);
  FUZZ_CHECK(first.has_value());
  auto again = hostprotocol::DecodeInstanceBootstrap(*first);
  FUZZ_CHECK(again.has_value());
  auto second = base::json::Marshal(*again);
  FUZZ_CHECK(second.has_value());
  FUZZ_CHECK(*first == *second);
  return 0;
}
