// Quantity parsing and the text Kubernetes writes for it. Amounts are exact
// decimals (a digit string and a power of ten) taken from the digits as
// written, so only the rounding to billionths and the binary cap change them.
#include "k8s/quantity.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "json/codec.h"

namespace k8s {
namespace {

constexpr std::string_view kFormatError =
    "quantities must match the regular expression '^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'";
constexpr std::string_view kSuffixError = "unable to parse quantity's suffix";
constexpr std::string_view kNumericError = "unable to parse numeric part of quantity";

constexpr std::pair<std::string_view, int> kDecimalSuffixes[] = {
    {"n", -9}, {"u", -6}, {"m", -3}, {"", 0},   {"k", 3},
    {"M", 6},  {"G", 9},  {"T", 12}, {"P", 15}, {"E", 18},
};
constexpr std::pair<std::string_view, int> kBinarySuffixes[] = {
    {"Ki", 10}, {"Mi", 20}, {"Gi", 30}, {"Ti", 40}, {"Pi", 50}, {"Ei", 60},
};
constexpr int kLargestDecimalExponent = 18;  // E

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of at most 19 decimal digits.
std::uint64_t DigitsValue(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// An unsigned amount: digits times 10^exp, the digits without leading or
// trailing zeros once normalised (and none for zero).
struct Decimal {
  std::string digits;
  std::int64_t exp = 0;
};

void Normalize(Decimal& d) {
  auto last = d.digits.find_last_not_of('0');
  if (last == std::string::npos) {
    d = {};
    return;
  }
  d.exp += static_cast<std::int64_t>(d.digits.size() - 1 - last);
  d.digits.erase(last + 1);
  d.digits.erase(0, d.digits.find_first_not_of('0'));
}

// 2^63-1, where amounts written with a binary suffix stop.
const Decimal& BinaryCap() {
  static const Decimal cap{"9223372036854775807", 0};
  return cap;
}

// Digits before the decimal point; zero or less for an amount below one.
std::int64_t WholeDigits(const Decimal& d) {
  return static_cast<std::int64_t>(d.digits.size()) + d.exp;
}

// Of two normalised amounts.
int CompareMagnitude(const Decimal& a, const Decimal& b) {
  if (a.digits.empty() || b.digits.empty()) {
    return static_cast<int>(!a.digits.empty()) - static_cast<int>(!b.digits.empty());
  }
  if (WholeDigits(a) != WholeDigits(b)) return WholeDigits(a) < WholeDigits(b) ? -1 : 1;
  // Aligned at the first digit; a longer string has a nonzero digit more.
  int c = a.digits.compare(b.digits);
  return (c > 0) - (c < 0);
}

// Adds one unit of the last digit.
void Increment(std::string& digits) {
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Rounds up to whole billionths, as Kubernetes rounds every amount it reads.
// sticky: nonzero digits below those of d were cut off before. d need not be
// normalised; it is afterwards.
void RoundUpToNanos(Decimal& d, bool sticky) {
  constexpr std::int64_t kNano = -9;
  if (d.exp < kNano) {
    auto cut = static_cast<std::uint64_t>(kNano - d.exp);
    if (cut >= d.digits.size()) {
      sticky = sticky || d.digits.find_first_not_of('0') != std::string::npos;
      d = sticky ? Decimal{"1", kNano} : Decimal{};
      return;
    }
    std::size_t kept = d.digits.size() - cut;
    sticky = sticky || d.digits.find_first_not_of('0', kept) != std::string::npos;
    d.digits.resize(kept);
    d.exp = kNano;
  } else if (sticky) {
    d.digits.append(static_cast<std::size_t>(d.exp - kNano), '0');
    d.exp = kNano;
  }
  if (sticky) Increment(d.digits);
  Normalize(d);
}

// digits times 2^k, exactly.
void MultiplyByPowerOfTwo(std::string& digits, int k) {
  while (k > 0) {
    int step = std::min(k, 30);
    std::uint64_t carry = 0;
    for (auto i = digits.size(); i-- > 0;) {
      std::uint64_t v = (static_cast<std::uint64_t>(digits[i] - '0') << step) + carry;
      digits[i] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    std::string head;
    for (; carry != 0; carry /= 10) head.insert(head.begin(), static_cast<char>('0' + carry % 10));
    digits.insert(0, head);
    k -= step;
  }
}

// A normalised amount times 2^k (k <= 60), rounded up to billionths and
// capped at 2^63-1.
Decimal BinaryAmount(Decimal d, int k) {
  // 20 whole digits are 10^19 or more, beyond the cap before the factor.
  if (WholeDigits(d) > 19) return BinaryCap();
  // Digits below 10^-69 are cut, noted as sticky. They cannot carry the
  // product over a billionth: what is kept is a multiple of 10^-69, so its
  // product a multiple of 2^k * 10^-69, a step that divides a billionth
  // (10^60 is a multiple of 2^k), and the cut part adds less than one step.
  constexpr std::int64_t kLowest = -69;
  bool sticky = false;
  if (d.exp < kLowest) {
    auto cut = static_cast<std::uint64_t>(kLowest - d.exp);
    sticky = true;  // normalised: the last digit is not zero
    d.digits.resize(cut >= d.digits.size() ? 0 : d.digits.size() - cut);
    d.exp = kLowest;
  }
  MultiplyByPowerOfTwo(d.digits, k);
  RoundUpToNanos(d, sticky);
  return CompareMagnitude(d, BinaryCap()) > 0 ? BinaryCap() : d;
}

struct Suffix {
  bool binary = false;
  int exponent = 0;  // of 2 when binary, else of 10
  Quantity::Format format = Quantity::Format::kDecimalSI;
};

// An exponent after e or E: a signed decimal integer. Kubernetes reads any
// 64-bit one and then keeps its low 32 bits, which turns 1e4294967296 into 1;
// an exponent beyond 32 bits is refused instead.
std::optional<int> ParseExponent(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > std::int64_t{std::numeric_limits<int>::max()} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<Suffix> InterpretSuffix(std::string_view s) {
  for (auto [text, exp] : kDecimalSuffixes) {
    if (s == text) return Suffix{false, exp, Quantity::Format::kDecimalSI};
  }
  for (auto [text, exp] : kBinarySuffixes) {
    if (s == text) return Suffix{true, exp, Quantity::Format::kBinarySI};
  }
  if (s.size() < 2 || (s[0] != 'e' && s[0] != 'E')) return std::nullopt;
  auto exp = ParseExponent(s.substr(1));
  if (!exp) return std::nullopt;
  return Suffix{false, *exp, Quantity::Format::kDecimalExponent};
}

// The parts of a quantity's text, split as Kubernetes splits them.
struct Parts {
  bool positive = true;
  std::string_view value;  // sign and number as written
  std::string_view num;    // whole digits without leading zeros; "0" when none are left
  std::string_view denom;  // fraction digits as written
  std::string_view suffix;
};

base::Result<Parts> Split(std::string_view str) {
  Parts p;
  std::size_t pos = 0;
  const std::size_t end = str.size();
  if (pos < end && (str[0] == '-' || str[0] == '+')) p.positive = str[pos++] == '+';
  while (pos < end && str[pos] == '0') ++pos;
  // Nothing but zeros: zero, whatever sign came before.
  if (pos == end) {
    p.num = p.value = "0";
    return p;
  }
  auto digits_end = [&](std::size_t from) {
    while (from < end && IsDigit(str[from])) ++from;
    return from;
  };
  std::size_t i = digits_end(pos);
  p.num = str.substr(pos, i - pos);
  pos = i;
  if (pos == end) {
    p.value = str;
    return p;
  }
  if (p.num.empty()) p.num = "0";
  if (str[pos] == '.') {
    i = digits_end(++pos);
    p.denom = str.substr(pos, i - pos);
    pos = i;
    if (pos == end) {
      p.value = str;
      return p;
    }
  }
  p.value = str.substr(0, pos);
  const std::size_t suffix_start = pos;
  while (pos < end && std::string_view("eEinumkKMGTP").find(str[pos]) != std::string_view::npos)
    ++pos;
  if (pos < end && (str[pos] == '-' || str[pos] == '+')) ++pos;
  if (digits_end(pos) != end) return base::Fail(std::string(kFormatError));
  p.suffix = str.substr(suffix_start);
  return p;
}

void AppendBinary(std::string& out, const Decimal& d) {
  std::uint64_t u = DigitsValue(d.digits);
  for (std::int64_t i = 0; i < d.exp; ++i) u *= 10;
  std::size_t suffix = 0;
  while (suffix < std::size(kBinarySuffixes) && u % 1024 == 0) {
    u /= 1024;
    ++suffix;
  }
  out += std::to_string(u);
  if (suffix > 0) out += kBinarySuffixes[suffix - 1].first;
}

}  // namespace

base::Result<Quantity> Quantity::Parse(std::string_view text) {
  if (text.empty()) return base::Fail(std::string(kFormatError));
  Quantity q;
  if (text == "0") {
    q.text_ = text;
    return q;
  }
  auto parts = Split(text);
  if (!parts) return base::Fail(parts.error());
  auto suffix = InterpretSuffix(parts->suffix);
  if (!suffix) return base::Fail(std::string(kSuffixError));
  q.format_ = suffix->format;
  const auto num_size = static_cast<std::int64_t>(parts->num.size());
  const auto denom_size = static_cast<std::int64_t>(parts->denom.size());

  // Up to 18 digits no finer than billionths take Kubernetes' exact integer
  // path, which keeps a text that already has its canonical shape: decimal
  // with an exponent that is a multiple of three, a first digit that is not
  // zero and no "000" at the end; binary with a number not divisible by 8.
  std::int64_t precision = 0;
  std::int64_t scale = 0;
  if (suffix->binary) {
    precision = denom_size == 0 ? 15 - num_size - suffix->exponent * 3 / 10 - 1 : -1;
  } else {
    scale = suffix->exponent - denom_size;
    precision = 18 - num_size - denom_size;
  }
  Decimal amount;
  if (precision >= 0 && scale >= -9) {
    std::string shifted = std::string(parts->num) + std::string(parts->denom);
    std::uint64_t value = DigitsValue(shifted);
    bool keep = suffix->binary ? (value & 7) != 0
                               : scale % 3 == 0 && !shifted.ends_with("000") && shifted[0] != '0';
    if (keep) q.text_ = text;
    amount = suffix->binary ? Decimal{std::to_string(value << suffix->exponent), 0}
                            : Decimal{std::move(shifted), scale};
    Normalize(amount);
  } else {
    if (parts->value.find_first_of("0123456789") == std::string_view::npos) {
      return base::Fail(std::string(kNumericError));
    }
    amount = {std::string(parts->num) + std::string(parts->denom), -denom_size};
    Normalize(amount);
    if (suffix->binary) {
      amount = BinaryAmount(std::move(amount), suffix->exponent);
      // Below one it cannot be written with a binary suffix.
      if (!amount.digits.empty() && WholeDigits(amount) <= 0) q.format_ = Format::kDecimalSI;
    } else {
      if (!amount.digits.empty()) amount.exp += suffix->exponent;
      RoundUpToNanos(amount, false);
    }
  }
  // The trailing zeros of "17400e2147483647" make its exponent larger than
  // any that can be read back.
  if (q.format_ == Format::kDecimalExponent && amount.exp > std::numeric_limits<int>::max()) {
    return base::Fail(std::string(kSuffixError));
  }
  q.digits_ = std::move(amount.digits);
  q.exponent_ = amount.exp;
  q.negative_ = !parts->positive && !q.digits_.empty();
  return q;
}

std::string Quantity::String() const {
  if (!text_.empty()) return text_;
  if (IsZero()) return "0";
  std::string out = negative_ ? "-" : "";
  Decimal d{digits_, exponent_};
  // Binary only when whole and not below 1Ki; otherwise decimal.
  static const Decimal kKi{"1024", 0};
  if (format_ == Format::kBinarySI && d.exp >= 0 && CompareMagnitude(d, kKi) >= 0 &&
      CompareMagnitude(d, BinaryCap()) <= 0) {
    AppendBinary(out, d);
    return out;
  }
  while (d.exp % 3 != 0) {
    d.digits += '0';
    --d.exp;
  }
  if (format_ == Format::kDecimalExponent) {
    out += d.digits;
    if (d.exp != 0) out += "e" + std::to_string(d.exp);
    return out;
  }
  // Beyond E the digits grow: 10^21 is "1000E".
  if (d.exp > kLargestDecimalExponent) {
    d.digits.append(static_cast<std::size_t>(d.exp - kLargestDecimalExponent), '0');
    d.exp = kLargestDecimalExponent;
  }
  out += d.digits;
  out += kDecimalSuffixes[(d.exp + 9) / 3].first;
  return out;
}

std::strong_ordering operator<=>(const Quantity& a, const Quantity& b) {
  if (a.negative_ != b.negative_)
    return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  int magnitude = CompareMagnitude({a.digits_, a.exponent_}, {b.digits_, b.exponent_});
  return a.negative_ ? 0 <=> magnitude : magnitude <=> 0;
}

void JsonWrite(json::Writer& w, const Quantity& q) { w.String(q.String()); }

namespace {

// The length of a white-space character at the start (or, with from_end, at
// the end) of s, by Go's unicode.IsSpace, or 0. The ASCII controls among
// those never reach here unescaped in a JSON string, and Kubernetes reads
// the text between the quotes without undoing escapes, so for it they are
// no blanks.
std::size_t SpaceLength(std::string_view s, bool from_end) {
  static constexpr std::string_view kSpaces[] = {
      " ",      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002",
      "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
      "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
  };
  for (std::string_view space : kSpaces) {
    if (from_end ? s.ends_with(space) : s.starts_with(space)) return space.size();
  }
  return 0;
}

std::string_view TrimSpace(std::string_view s) {
  while (std::size_t n = SpaceLength(s, false)) s.remove_prefix(n);
  while (std::size_t n = SpaceLength(s, true)) s.remove_suffix(n);
  return s;
}

}  // namespace

bool JsonRead(const json::Value& v, Quantity& out, json::DecodeState& st) {
  using json::Kind;
  std::string text;
  switch (v.kind()) {
    case Kind::kNull:
      out = Quantity();
      return true;
    case Kind::kString:
      text = std::string(TrimSpace(v.GetString()));
      break;
    case Kind::kNumber:
      text = v.NumberText();
      break;
    default:
      return st.Mismatch(v.kind(), "quantity");
  }
  auto q = Quantity::Parse(text);
  if (!q) return st.Invalid(q.error().Text());
  out = std::move(*q);
  return true;
}

}  // namespace k8s
