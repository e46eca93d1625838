// Quantity parsing and its canonical form. Amounts are computed exactly, in
// billionths held in 128 bits, from the digits as written.
#include "k8s/quantity.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/json_codec.h"

namespace k8s {
namespace {

__extension__ typedef unsigned __int128 Nanos;  // a magnitude in billionths

constexpr std::uint64_t kNanosPerUnit = 1'000'000'000;
constexpr Nanos kMaxNanos = Nanos(INT64_MAX) * kNanosPerUnit;
// Decimal exponents beyond this are all alike: they cap or round up.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000;

constexpr std::string_view kFormatError =
    "quantities must match the regular expression '^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'";
constexpr std::string_view kSuffixError = "unable to parse quantity's suffix";

constexpr std::pair<std::string_view, int> kDecimalSuffixes[] = {
    {"n", -9}, {"u", -6}, {"m", -3}, {"", 0},   {"k", 3},
    {"M", 6},  {"G", 9},  {"T", 12}, {"P", 15}, {"E", 18},
};
constexpr std::pair<std::string_view, int> kBinarySuffixes[] = {
    {"Ki", 10}, {"Mi", 20}, {"Gi", 30}, {"Ti", 40}, {"Pi", 50}, {"Ei", 60},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Suffix {
  bool binary = false;
  std::int64_t exponent = 0;  // of 2 when binary, else of 10
  Quantity::Format format = Quantity::Format::kDecimalSI;
};

std::optional<Suffix> InterpretSuffix(std::string_view s) {
  for (auto [text, exp] : kDecimalSuffixes) {
    if (s == text) return Suffix{false, exp, Quantity::Format::kDecimalSI};
  }
  for (auto [text, exp] : kBinarySuffixes) {
    if (s == text) return Suffix{true, exp, Quantity::Format::kBinarySI};
  }
  if (s.size() < 2 || (s[0] != 'e' && s[0] != 'E')) return std::nullopt;
  std::string_view rest = s.substr(1);
  bool negative = rest[0] == '-';
  if (rest[0] == '-' || rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::int64_t exp = 0;
  for (char c : rest) {
    if (!IsDigit(c)) return std::nullopt;
    exp = std::min(exp * 10 + (c - '0'), kExponentLimit);
  }
  return Suffix{false, negative ? -exp : exp, Quantity::Format::kDecimalExponent};
}

// The magnitude, in billionths rounded up, of the number whose decimal
// digits are `digits` with the point after the first `point` of them (point
// may lie before the first digit or after the last), times 2^binary_exp.
// A magnitude beyond kMaxNanos may come back as any larger value; the caller
// caps it.
Nanos ScaledMagnitude(std::string_view digits, std::int64_t point, int binary_exp) {
  constexpr Nanos kTooLarge = kMaxNanos + 1;
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  std::string_view sig = digits.substr(first);
  std::int64_t whole_digits = point - static_cast<std::int64_t>(first);
  auto sig_size = static_cast<std::int64_t>(sig.size());

  // 29 whole digits are at least 10^28 billionths, beyond the cap even
  // before a binary factor. A nonzero amount below one billionth (or below
  // 2^-60 of it) rounds up to one.
  if (whole_digits >= 29) return kTooLarge;
  if (whole_digits <= (binary_exp > 0 ? -20 : 0)) return 1;

  Nanos whole = 0;
  for (std::int64_t i = 0; i < whole_digits; ++i)
    whole = whole * 10 + (i < sig_size ? sig[i] - '0' : 0);
  std::string_view rest =
      whole_digits < sig_size ? sig.substr(std::max<std::int64_t>(whole_digits, 0)) : "";
  if (binary_exp == 0) {
    return whole + (rest.find_first_not_of('0') != std::string_view::npos ? 1 : 0);
  }

  if (whole > (kMaxNanos >> binary_exp)) return kTooLarge;
  whole <<= binary_exp;
  // The fraction times 2^binary_exp, by doubling its digits. 80 digits keep
  // it exact: 10^80 is a multiple of 2^60, so the digits cut off can never
  // carry the remainder over a whole billionth, only make it nonzero.
  constexpr std::size_t kKept = 80;
  std::array<std::uint8_t, kKept> frac{};
  std::size_t n = 0;
  for (std::int64_t i = whole_digits; i < 0 && n < kKept; ++i) frac[n++] = 0;
  std::size_t used = std::min(rest.size(), kKept - n);
  for (std::size_t i = 0; i < used; ++i) frac[n++] = static_cast<std::uint8_t>(rest[i] - '0');
  bool sticky = rest.substr(used).find_first_not_of('0') != std::string_view::npos;
  Nanos carried = 0;
  for (int k = 0; k < binary_exp; ++k) {
    int carry = 0;
    for (std::size_t j = n; j-- > 0;) {
      int d = frac[j] * 2 + carry;
      frac[j] = static_cast<std::uint8_t>(d % 10);
      carry = d / 10;
    }
    carried = carried * 2 + static_cast<Nanos>(carry);
  }
  bool remainder =
      sticky || std::any_of(frac.begin(), frac.begin() + n, [](auto d) { return d != 0; });
  return whole + carried + (remainder ? 1 : 0);
}

void AppendDecimal(std::string& out, Nanos v) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(p, end);
}

}  // namespace

base::Result<Quantity> Quantity::Parse(std::string_view text) {
  std::size_t pos = 0;
  auto digits_from = [&](std::size_t start) {
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    return text.substr(start, pos - start);
  };
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  std::string_view whole = digits_from(pos);
  std::string_view fraction;
  if (pos < text.size() && text[pos] == '.') fraction = digits_from(++pos);
  if (whole.empty() && fraction.empty()) return base::Fail(std::string(kFormatError));

  std::size_t suffix_start = pos;
  while (pos < text.size() &&
         std::string_view("eEinumkKMGTP").find(text[pos]) != std::string_view::npos)
    ++pos;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  digits_from(pos);
  if (pos != text.size()) return base::Fail(std::string(kFormatError));
  auto suffix = InterpretSuffix(text.substr(suffix_start));
  if (!suffix) return base::Fail(std::string(kSuffixError));

  std::string digits;
  digits.reserve(whole.size() + fraction.size());
  digits.append(whole).append(fraction);
  auto point = static_cast<std::int64_t>(whole.size()) + 9;
  Nanos n = suffix->binary ? ScaledMagnitude(digits, point, static_cast<int>(suffix->exponent))
                           : ScaledMagnitude(digits, point + suffix->exponent, 0);
  n = std::min(n, kMaxNanos);

  Quantity q;
  q.format_ = suffix->format;
  // A binary amount below one cannot be written with a binary suffix.
  if (q.format_ == Format::kBinarySI && n > 0 && n < kNanosPerUnit) q.format_ = Format::kDecimalSI;
  q.units_ = static_cast<std::uint64_t>(n / kNanosPerUnit);
  q.nanos_ = static_cast<std::uint32_t>(n % kNanosPerUnit);
  q.negative_ = negative && n != 0;
  return q;
}

std::string Quantity::String() const {
  if (IsZero()) return "0";
  std::string out = negative_ ? "-" : "";
  // Binary only when it is exact and not below 1Ki; otherwise decimal.
  if (format_ == Format::kBinarySI && nanos_ == 0 && units_ >= 1024) {
    std::uint64_t u = units_;
    int exp = 0;
    while (exp < 60 && u % 1024 == 0) {
      u /= 1024;
      exp += 10;
    }
    out += std::to_string(u);
    if (exp > 0) out += kBinarySuffixes[exp / 10 - 1].first;
    return out;
  }
  Nanos n = Nanos(units_) * kNanosPerUnit + nanos_;
  int exp = -9;
  while (n % 10 == 0) {
    n /= 10;
    ++exp;
  }
  while (exp % 3 != 0) {
    n *= 10;
    --exp;
  }
  AppendDecimal(out, n);
  if (format_ == Format::kDecimalExponent) {
    if (exp != 0) out += "e" + std::to_string(exp);
  } else {
    out += kDecimalSuffixes[(exp + 9) / 3].first;
  }
  return out;
}

std::strong_ordering operator<=>(const Quantity& a, const Quantity& b) {
  if (a.negative_ != b.negative_)
    return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  auto magnitude = std::tie(a.units_, a.nanos_) <=> std::tie(b.units_, b.nanos_);
  return a.negative_ ? 0 <=> magnitude : magnitude;
}

void JsonWrite(base::json::Writer& w, const Quantity& q) { w.String(q.String()); }

bool JsonRead(const base::json::Value& v, Quantity& out, base::json::DecodeState& st) {
  using base::json::Kind;
  std::string text;
  switch (v.kind()) {
    case Kind::kNull:
      out = Quantity();
      return true;
    case Kind::kString: {
      std::string_view s = v.GetString();
      auto first = s.find_first_not_of(" \t\n\r\v\f");
      s = first == std::string_view::npos
              ? std::string_view()
              : s.substr(first, s.find_last_not_of(" \t\n\r\v\f") - first + 1);
      text = std::string(s);
      break;
    }
    case Kind::kNumber:
      text = v.NumberText();
      break;
    default:
      return st.Mismatch(v.kind(), "quantity");
  }
  auto q = Quantity::Parse(text);
  if (!q) return st.Invalid(q.error().Text());
  out = *q;
  return true;
}

}  // namespace k8s
