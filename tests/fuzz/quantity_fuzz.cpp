// Resource quantities. What parses is written either as it was read or in
// canonical shape; what is written parses again to the same amount and, read
// once more, the same text; a decimal amount is the number as written rounded
// up to billionths and never capped; the JSON writer writes that text and the
// JSON reader reads it back.
//
// One case keeps its text only from the second reading on, as in Kubernetes:
// a whole binary amount that no binary suffix writes exactly ("12312.5Ki") is
// written as plain digits ("12608000"), which read again are a decimal amount
// with a decimal suffix ("12608k").
#include <optional>
#include <string>
#include <utility>

#include "fuzz_check.h"
#include "json/codec.h"
#include "k8s/quantity.h"

namespace {

// The power of ten that a decimal suffix stands for.
std::optional<int> DecimalSuffixExponent(std::string_view suffix) {
  constexpr std::pair<std::string_view, int> kSuffixes[] = {{"n", -9}, {"u", -6}, {"m", -3},
                                                            {"k", 3},  {"M", 6},  {"G", 9},
                                                            {"T", 12}, {"P", 15}, {"E", 18}};
  for (auto [text, exp] : kSuffixes) {
    if (suffix == text) return exp;
  }
  return std::nullopt;
}

// The power of two that a binary suffix stands for.
std::optional<int> BinarySuffixExponent(std::string_view suffix) {
  constexpr std::pair<std::string_view, int> kSuffixes[] = {{"Ki", 10}, {"Mi", 20}, {"Gi", 30},
                                                            {"Ti", 40}, {"Pi", 50}, {"Ei", 60}};
  for (auto [text, exp] : kSuffixes) {
    if (suffix == text) return exp;
  }
  return std::nullopt;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A signed exponent of at most 32 bits, as the parser takes them.
std::optional<long long> Exponent(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (!AllDigits(s)) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > (1LL << 32)) return std::nullopt;
  }
  return negative ? -v : v;
}

// An amount as digits times 10^exp, worked out here from the text without
// the parser: no leading or trailing zeros, none at all for zero.
struct Amount {
  bool negative = false;
  std::string digits;
  long long exp = 0;
  bool operator==(const Amount&) const = default;
};

void Normalize(Amount& a) {
  auto last = a.digits.find_last_not_of('0');
  if (last == std::string::npos) {
    a = {};
    return;
  }
  a.exp += static_cast<long long>(a.digits.size() - 1 - last);
  a.digits.erase(last + 1);
  a.digits.erase(0, a.digits.find_first_not_of('0'));
}

// The amount of a text with a decimal suffix, an exponent or neither;
// nullopt for a binary suffix or a text of another shape.
std::optional<Amount> DecimalAmount(std::string_view text) {
  Amount a;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    a.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto number_end = text.find_first_not_of("0123456789.");
  std::string_view number = text.substr(0, number_end);
  std::string_view suffix = number_end == std::string_view::npos ? "" : text.substr(number_end);
  auto point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : number.substr(point + 1);
  if (fraction.find('.') != std::string_view::npos) return std::nullopt;
  if (suffix.empty()) {
    a.exp = 0;
  } else if (auto e = DecimalSuffixExponent(suffix)) {
    a.exp = *e;
  } else if (suffix.size() > 1 && (suffix[0] == 'e' || suffix[0] == 'E')) {
    auto e = Exponent(suffix.substr(1));
    if (!e) return std::nullopt;
    a.exp = *e;
  } else {
    return std::nullopt;
  }
  a.digits = std::string(whole) + std::string(fraction);
  a.exp -= static_cast<long long>(fraction.size());
  Normalize(a);
  return a;
}

// Up to whole billionths, away from zero.
void RoundUpToNanos(Amount& a) {
  if (a.digits.empty() || a.exp >= -9) return;
  auto cut = static_cast<std::size_t>(-9 - a.exp);
  if (cut >= a.digits.size()) {
    a.digits = "1";
  } else {
    a.digits.resize(a.digits.size() - cut);  // the cut digits were not all zero
    std::size_t i = a.digits.size();
    while (i > 0 && a.digits[i - 1] == '9') a.digits[--i] = '0';
    if (i == 0) {
      a.digits.insert(a.digits.begin(), '1');
    } else {
      ++a.digits[i - 1];
    }
  }
  a.exp = -9;
  Normalize(a);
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

constexpr Wide kCapNanos = Wide((1ULL << 63) - 1) * 1'000'000'000;

// "1.5Ki" spelled in billionths ("1536000000000n"), worked out here in 128
// bits, rounded up as the parser rounds and capped at 2^63-1 as binary
// amounts are; nullopt when it does not fit.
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
  if (nanos > kCapNanos) nanos = kCapNanos;
  return sign + WideText(nanos) + "n";
}

// Whether text has the shape the canonical form gives: an optional minus,
// digits without a leading zero, then a decimal suffix (the digits not
// ending in 000, except before E, the largest), a binary suffix (the digits
// not a multiple of 1024) or an exponent that is a nonzero multiple of
// three (with `e`, the digits not ending in 000). Plain digits that end in
// 000 come only from a binary amount (see above). input: the shape of a
// text that Kubernetes keeps as it was read, which also allows E and e0.
bool CanonicalShape(std::string_view text, bool binary_amount, bool input) {
  if (text.starts_with('-')) text.remove_prefix(1);
  auto number_end = text.find_first_not_of("0123456789");
  std::string_view digits = text.substr(0, number_end);
  std::string_view suffix = number_end == std::string_view::npos ? "" : text.substr(number_end);
  if (digits.empty() || digits[0] == '0') return false;
  bool ends_000 = digits.ends_with("000");
  if (suffix.empty()) return !ends_000 || (binary_amount && !input);
  if (DecimalSuffixExponent(suffix)) return !ends_000 || suffix == "E";
  if (BinarySuffixExponent(suffix)) {
    unsigned long long v = 0;
    for (char c : digits) {
      if (__builtin_mul_overflow(v, 10ULL, &v) || __builtin_add_overflow(v, c - '0', &v)) {
        return false;
      }
    }
    return v % 1024 != 0;
  }
  if (suffix[0] != 'e' && !(input && suffix[0] == 'E')) return false;
  auto exp = Exponent(suffix.substr(1));
  if (!exp || suffix[1] == '+' || (suffix.size() > 2 && suffix[suffix[1] == '-' ? 2 : 1] == '0'))
    return false;
  return !ends_000 && *exp % 3 == 0 && *exp >= -9 && (*exp != 0 || input);
}

// Whether a text of digits and a binary suffix stands for more than 2^63-1.
bool BeyondBinaryCap(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  auto number_end = text.find_first_not_of("0123456789");
  if (number_end == std::string_view::npos) return false;
  auto exp2 = BinarySuffixExponent(text.substr(number_end));
  if (!exp2) return false;
  Wide v = 0;
  for (char c : text.substr(0, number_end)) v = v * 10 + static_cast<unsigned>(c - '0');
  return v > (Wide((1ULL << 63) - 1) >> *exp2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Text(data, size);
  auto q = k8s::Quantity::Parse(input);
  if (!q) {
    FUZZ_CHECK(!q.error().Text().empty());
    return 0;
  }
  bool binary = q->format() == k8s::Quantity::Format::kBinarySI;
  std::string text = q->String();
  FUZZ_CHECK(!text.empty());
  FUZZ_CHECK(q->IsNegative() == (text[0] == '-'));
  FUZZ_CHECK(q->IsZero() == (text == "0"));
  FUZZ_CHECK(text == input || text == "0" || CanonicalShape(text, binary, false));

  // A text already in canonical shape, short enough for Kubernetes' exact
  // path and not beyond the binary cap, is written as it was read.
  if (input.size() <= 18 && CanonicalShape(input, false, true) && !BeyondBinaryCap(input)) {
    FUZZ_CHECK(text == input);
  }

  auto again = k8s::Quantity::Parse(text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *q);
  std::string second = again->String();
  if (second != text) {
    FUZZ_CHECK(binary && AllDigits(text.starts_with('-') ? text.substr(1) : text));
    FUZZ_CHECK(again->format() == k8s::Quantity::Format::kDecimalSI);
  }
  auto third = k8s::Quantity::Parse(second);
  FUZZ_CHECK(third.has_value() && *third == *q && third->String() == second);

  // A decimal amount is the number as written, rounded up to billionths and
  // never capped, and what is written says the same amount.
  if (auto written = DecimalAmount(input)) {
    RoundUpToNanos(*written);
    auto read = DecimalAmount(text);
    FUZZ_CHECK(read.has_value() && *read == *written);
  }

  auto number_end = input.find_first_not_of("+-0123456789.");
  if (number_end != std::string_view::npos) {
    // A decimal suffix means the same amount as its exponent: "1.5k" is "1.5e3".
    if (auto exp = DecimalSuffixExponent(input.substr(number_end))) {
      std::string spelled(input.substr(0, number_end));
      spelled += "e" + std::to_string(*exp);
      auto same = k8s::Quantity::Parse(spelled);
      FUZZ_CHECK(same.has_value() && *same == *q);
    }
    // A binary suffix multiplies by its power of two, exactly, up to the cap.
    if (auto exp2 = BinarySuffixExponent(input.substr(number_end))) {
      if (auto nanos = BinaryInNanos(input.substr(0, number_end), *exp2)) {
        auto same = k8s::Quantity::Parse(*nanos);
        FUZZ_CHECK(same.has_value() && *same == *q);
      }
    }
  }

  auto json = json::Marshal(*q);
  FUZZ_CHECK(json.has_value() && *json == "\"" + text + "\"");
  k8s::Quantity read;
  FUZZ_CHECK(json::Unmarshal(*json, read).has_value());
  FUZZ_CHECK(read == *q && read.String() == second);
  return 0;
}
