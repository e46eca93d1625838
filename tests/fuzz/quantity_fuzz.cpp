// Resource quantities. What parses has a canonical form that parses again to
// the same amount and, read once more, the same form; that form is what the
// JSON writer writes and the JSON reader reads back.
//
// One case keeps its form only from the second reading on, as in Kubernetes:
// a whole binary amount that no binary suffix writes exactly ("12312.5Ki") is
// written as plain digits ("12608000"), which read again are a decimal amount
// with a decimal suffix ("12608k").
#include <string>

#include "base/json_codec.h"
#include "fuzz_check.h"
#include "k8s/quantity.h"

namespace {

bool PlainDigits(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto q = k8s::Quantity::Parse(fuzz::Text(data, size));
  if (!q) {
    FUZZ_CHECK(!q.error().Text().empty());
    return 0;
  }
  std::string text = q->String();
  FUZZ_CHECK(!text.empty());
  FUZZ_CHECK(q->IsNegative() == (text[0] == '-'));
  FUZZ_CHECK(q->IsZero() == (text == "0"));

  auto again = k8s::Quantity::Parse(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *q);
  std::string second = again->String();
  if (second != text) {
    FUZZ_CHECK(q->format() == k8s::Quantity::Format::kBinarySI && PlainDigits(text));
    FUZZ_CHECK(again->format() == k8s::Quantity::Format::kDecimalSI);
  }
  auto third = k8s::Quantity::Parse(second);
  FUZZ_CHECK(third.has_value() && *third == *q && third->String() == second);

  auto json = base::json::Marshal(*q);
  FUZZ_CHECK(json.has_value() && *json == "\"" + text + "\"");
  k8s::Quantity read;
  FUZZ_CHECK(base::json::Unmarshal(*json, read).has_value());
  FUZZ_CHECK(read == *q && read.String() == second);
  return 0;
}
