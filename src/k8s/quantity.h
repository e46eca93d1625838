// Kubernetes resource quantities ("2Gi", "500m", "1e3"): parsing, the
// canonical text form and the JSON hooks.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"

namespace k8s {

// A signed decimal amount with nanoscale precision and a magnitude of at
// most 2^63-1, plus the kind of suffix it was written with, which the
// canonical form keeps.
class Quantity {
 public:
  enum class Format {
    kDecimalSI,        // n u m "" k M G T P E
    kBinarySI,         // Ki Mi Gi Ti Pi Ei
    kDecimalExponent,  // e3, E-6
  };

  Quantity() = default;  // zero

  // Reads a quantity: a signed decimal number, then a binary suffix, a
  // decimal suffix or a decimal exponent. Larger magnitudes are capped at
  // 2^63-1; digits below a billionth round away from zero.
  static base::Result<Quantity> Parse(std::string_view text);

  // The canonical form: the suffix kind that was read, no fractional digits,
  // the largest suffix that loses nothing ("2048Mi" -> "2Gi", "1.5" -> "1500m").
  std::string String() const;

  bool IsZero() const { return units_ == 0 && nanos_ == 0; }
  bool IsNegative() const { return negative_; }
  Format format() const { return format_; }

  // Equal amounts compare equal whatever their format ("1Ki" == "1024").
  friend bool operator==(const Quantity& a, const Quantity& b) {
    return a.negative_ == b.negative_ && a.units_ == b.units_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const Quantity& a, const Quantity& b);

 private:
  bool negative_ = false;    // never set for zero
  std::uint64_t units_ = 0;  // whole units of the magnitude, at most 2^63-1
  std::uint32_t nanos_ = 0;  // billionths of the magnitude, below 10^9
  Format format_ = Format::kDecimalSI;
};

// Written as a JSON string in canonical form; read from a JSON string or
// number; null reads as zero. A Go struct, so omitempty never leaves it out;
// omitzero leaves out zero.
void JsonWrite(base::json::Writer& w, const Quantity& q);
bool JsonRead(const base::json::Value& v, Quantity& out, base::json::DecodeState& st);
inline bool JsonIsZero(const Quantity& q) { return q.IsZero(); }

}  // namespace k8s
