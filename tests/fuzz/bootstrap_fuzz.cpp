// The bootstrap record as GARM writes it on standard input. Whatever decodes
// must encode, and the encoding must decode to a record that encodes the same.
// The extra specs, taken from the text itself, must be the member that the
// record decoder chose, byte for byte apart from white space.
#include "fuzz_check.h"
#include "hostprotocol/bootstrap.h"
#include "json/codec.h"

namespace {

std::string Compact(std::string_view json) {
  json::Parser parser;
  auto parsed = parser.Parse(json);
  FUZZ_CHECK(parsed.has_value());
  return parsed->ToJson();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Text(data, size);
  auto decoded = hostprotocol::DecodeInstanceBootstrap(text);
  if (!decoded) {
    FUZZ_CHECK(!decoded.error().Text().empty());
    return 0;
  }

  hostprotocol::InstanceBootstrap plain;
  FUZZ_CHECK(json::Unmarshal(text, plain).has_value());
  if (plain.extra_specs.text.empty()) {
    FUZZ_CHECK(decoded->extra_specs.text == "{}");
  } else {
    FUZZ_CHECK(Compact(decoded->extra_specs.text) == Compact(plain.extra_specs.text));
  }

  auto first = json::Marshal(*decoded);
  FUZZ_CHECK(first.has_value());
  auto again = hostprotocol::DecodeInstanceBootstrap(*first);
  FUZZ_CHECK(again.has_value());
  auto second = json::Marshal(*again);
  FUZZ_CHECK(second.has_value());
  FUZZ_CHECK(*first == *second);
  return 0;
}
