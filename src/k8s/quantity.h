// Kubernetes resource quantities ("2Gi", "500m", "1e3"): parsing, the text
// Kubernetes writes for them and the JSON hooks.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/fwd.h"

namespace k8s {

// A signed decimal amount rounded up to billionths, the kind of suffix it
// was written with, and the text it was read from when Kubernetes keeps that
// text. Only amounts written with a binary suffix are capped, at 2^63-1.
class Quantity {
 public:
  enum class Format {
    kDecimalSI,        // n u m "" k M G T P E
    kBinarySI,         // Ki Mi Gi Ti Pi Ei
    kDecimalExponent,  // e3, E-6
  };

  Quantity() = default;  // zero

  // Reads a quantity as Kubernetes reads it: a signed decimal number, then a
  // binary suffix, a decimal suffix or a decimal exponent (which must fit in
  // 32 bits). Digits below a billionth round away from zero.
  static base::Result<Quantity> Parse(std::string_view text);

  // What Kubernetes writes: the text as read when it is short and already
  // has its canonical shape ("100m", "1E6", "1e0", "10E"), else the
  // canonical form: the suffix kind that was read, no fractional digits,
  // the largest suffix that loses nothing ("2048Mi" -> "2Gi", "1.5" ->
  // "1500m"; "1000E" for 10^21, beyond the largest decimal suffix).
  std::string String() const;

  bool IsZero() const { return digits_.empty(); }
  bool IsNegative() const { return negative_; }
  Format format() const { return format_; }

  // Equal amounts compare equal whatever their format or text ("1Ki" ==
  // "1024").
  friend bool operator==(const Quantity& a, const Quantity& b) {
    return a.negative_ == b.negative_ && a.exponent_ == b.exponent_ && a.digits_ == b.digits_;
  }
  friend std::strong_ordering operator<=>(const Quantity& a, const Quantity& b);

 private:
  bool negative_ = false;  // never set for zero
  // The magnitude is digits_ times 10^exponent_: significant digits without
  // leading or trailing zeros (none for zero), an exponent of at least -9.
  std::string digits_;
  std::int64_t exponent_ = 0;
  Format format_ = Format::kDecimalSI;
  std::string text_;  // the text as read, when String() gives it back
};

// Written as a JSON string, as String() gives it; read from a JSON string
// (trimmed of the blanks Kubernetes trims) or number; null reads as zero. A
// Go struct, so omitempty never leaves it out; omitzero leaves out zero.
void JsonWrite(json::Writer& w, const Quantity& q);
bool JsonRead(const json::Value& v, Quantity& out, json::DecodeState& st);
inline bool JsonIsZero(const Quantity& q) { return q.IsZero(); }

}  // namespace k8s
