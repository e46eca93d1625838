// Resource quantities. What parses has a canonical form that parses again to
// the same amount and, read once more, the same form; that form is what the
// JSON writer writes and the JSON reader reads back.
//
// One case keeps its form only from the second reading on, as in Kubernetes:
// a whole binary amount that no binary suffix writes exactly ("12312.5Ki") is
// written as plain digits ("12608000"), which read again are a decimal amount
// with a decimal suffix ("12608k").
#include <optional>
#include <string>
#include <utility>

#include "base/json_codec.h"
#include "fuzz_check.h"
#include "k8s/quantity.h"

namespace {

// The power of ten that a decimal suffix stands for.
std::optional<int> DecimalSuffixExponent(std::string_view suffix) {
  constexpr std::pair<std::string_view, int> kSuffixes[] = {
      {"n", -9}, {"u", -6}, {"m", -3}, {"k", 3}, {"M", 6},
      {"G", 9},  {"T", 12}, {"P", 15}, {"E", 18}};
  for (auto [text, exp] : kSuffixes) {
    if (suffix == text) return exp;
  }
  return std::nullopt;
}

// The power of two that a binary suffix stands for.
std::optional<int> BinarySuffixExponent(std::string_view suffix) {
  constexpr std::pair<std::string_view, int> kSuffixes[] = {
      {"Ki", 10}, {"Mi", 20}, {"Gi", 30}, {"Ti", 40}, {"Pi", 50}, {"Ei", 60}};
  for (auto [text, exp] : kSuffixes) {
    if (suffix == text) return exp;
  }
  return std::nullopt;
}

__extension__ typedef unsigned __int128 Wide;

std::string WideText(Wide v) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return out;
}

// "1.5Ki" spelled in billionths ("1536000000000n"), worked out here in 128
// bits and rounded up as the parser rounds; nullopt when it does not fit.
std::optional<std::string> BinaryInNanos(std::string_view number, int exp2) {
  std::string sign;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    if (number[0] == '-') sign = "-";
    number.remove_prefix(1);
  }
  Wide digits = 0;
  int fraction_digits = 0;
  bool point = false;
  for (char c : number) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    if (digits > (Wide(1) << 60)) return std::nullopt;
    digits = digits * 10 + static_cast<unsigned>(c - '0');
    if (point) ++fraction_digits;
  }
  if (fraction_digits > 18) return std::nullopt;
  Wide value = digits << exp2;  // below 2^121
  Wide scale = 1;
  for (int i = 0; i < 9; ++i) {
    if (__builtin_mul_overflow(value, Wide(10), &value)) return std::nullopt;
  }
  for (int i = 0; i < fraction_digits; ++i) scale *= 10;
  Wide nanos = value / scale + (value % scale != 0 ? 1 : 0);
  return sign + WideText(nanos) + "n";
}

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

  // A decimal suffix means the same amount as its exponent: "1.5k" is "1.5e3".
  std::string_view input = fuzz::Text(data, size);
  auto number_end = input.find_first_not_of("+-0123456789.");
  if (number_end != std::string_view::npos) {
    if (auto exp = DecimalSuffixExponent(input.substr(number_end))) {
      std::string spelled(input.substr(0, number_end));
      spelled += "e" + std::to_string(*exp);
      auto same = k8s::Quantity::Parse(spelled);
      FUZZ_CHECK(same.has_value() && *same == *q);
    }
    // A binary suffix multiplies by its power of two, exactly.
    if (auto exp2 = BinarySuffixExponent(input.substr(number_end))) {
      if (auto nanos = BinaryInNanos(input.substr(0, number_end), *exp2)) {
        auto same = k8s::Quantity::Parse(*nanos);
        FUZZ_CHECK(same.has_value() && *same == *q);
      }
    }
  }

  auto json = base::json::Marshal(*q);
  FUZZ_CHECK(json.has_value() && *json == "\"" + text + "\"");
  k8s::Quantity read;
  FUZZ_CHECK(base::json::Unmarshal(*json, read).has_value());
  FUZZ_CHECK(read == *q && read.String() == second);
  return 0;
}
