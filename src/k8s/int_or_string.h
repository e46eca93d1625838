// Kubernetes' int-or-string values (a port number or a port name, a count or
// a percentage), with their JSON hooks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "json/fwd.h"

namespace k8s {

class IntOrString {
 public:
  enum class Type { kInt, kString };

  IntOrString() = default;                          // the number 0
  IntOrString(std::int32_t value) : int_(value) {}  // NOLINT: a port reads as 8080
  IntOrString(std::string value) : type_(Type::kString), str_(std::move(value)) {}  // NOLINT
  IntOrString(const char* value) : IntOrString(std::string(value)) {}               // NOLINT

  Type type() const { return type_; }
  std::int32_t IntValue() const { return int_; }
  const std::string& StringValue() const { return str_; }

  bool operator==(const IntOrString&) const = default;

 private:
  Type type_ = Type::kInt;
  std::int32_t int_ = 0;
  std::string str_;
};

// A JSON number (which must fit in 32 bits) or a JSON string, written back
// as the kind it holds; null leaves the value as it was. A Go struct, so
// omitempty never leaves it out; omitzero leaves out the number 0.
void JsonWrite(json::Writer& w, const IntOrString& v);
bool JsonRead(const json::Value& v, IntOrString& out, json::DecodeState& st);
inline bool JsonIsZero(const IntOrString& v) { return v == IntOrString(); }

}  // namespace k8s
