// The JSON form of int-or-string values.
#include "k8s/int_or_string.h"

#include "json/codec.h"

namespace k8s {

// Writes the kind the value holds and picks the reader by the JSON kind found; a successful string
// or number replaces the whole value, so nothing of the earlier kind stays behind.
void JsonWrite(json::Writer& w, const IntOrString& v) {
  if (v.type() == IntOrString::Type::kString) {
    w.String(v.StringValue());
  } else {
    w.Int(v.IntValue());
  }
}

bool JsonRead(const json::Value& v, IntOrString& out, json::DecodeState& st) {
  using json::Kind;
  switch (v.kind()) {
    case Kind::kNull:
      return true;
    case Kind::kString:
      out = IntOrString(std::string(v.GetString()));
      return true;
    case Kind::kNumber: {
      std::int32_t n = 0;
      // Decoded into a local first, so a failed number leaves out unchanged.
      if (!json::ReadValue(v, n, st)) return false;
      out = IntOrString(n);
      return true;
    }
    default:
      return st.Mismatch(v.kind(), "int or string");
  }
}

}  // namespace k8s
