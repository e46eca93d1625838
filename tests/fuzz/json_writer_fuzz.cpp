// The JSON writer. The input first goes through AppendQuoted whole (and
// WriteQuoted and QuotedSize, which must agree with it); then it
// drives a Writer through a document of every kind of value. The text must
// parse, and every string, key and number must read back as written (text
// that is not UTF-8 with each bad byte as U+FFFD, as Go writes it).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "json/reader.h"
#include "json/writer.h"
#include "utf8_oracle.h"

namespace {

using json::Kind;
using json::Value;

// A parsed value written back through the Writer: one value gives one text
// whichever reader parsed it (simdjson or the tolerant one) and however its
// strings were escaped.
void WriteCanonical(json::Writer& w, const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      w.Null();
      break;
    case Kind::kBool:
      w.Bool(v.GetBool());
      break;
    case Kind::kNumber:
      w.Raw(v.NumberText());
      break;
    case Kind::kString:
      w.String(v.GetString());
      break;
    case Kind::kArray:
      w.BeginArray();
      v.ForEachElement([&](const Value& item) { WriteCanonical(w, item); });
      w.EndArray();
      break;
    case Kind::kObject:
      w.BeginObject();
      v.ForEachMember([&](std::string_view key, const Value& member) {
        w.Key(key);
        WriteCanonical(w, member);
      });
      w.EndObject();
      break;
  }
}

std::string Canonical(const Value& v) {
  json::Writer w;
  WriteCanonical(w, v);
  return w.Take();
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// What one written value must read back as.
struct Expected {
  enum Type { kString, kInt, kUint, kFloat, kBool, kNull, kRaw, kArray, kObject } type = kNull;
  std::string text;  // a string as it must read back, or the raw value's compact form
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  bool b = false;
  std::vector<std::string> keys;
  std::vector<Expected> items;
};

class Builder {
 public:
  explicit Builder(FuzzedDataProvider& in) : in_(in) {}

  Expected Write(json::Writer& w, int depth) {
    Expected e;
    int choice = in_.ConsumeIntegralInRange(0, depth >= 6 ? 7 : 9);
    switch (choice) {
      case 0: {
        std::string s = in_.ConsumeRandomLengthString(64);
        w.String(s);
        e.type = Expected::kString;
        e.text = fuzz::ReplaceInvalid(s);
        break;
      }
      case 1:
        e.type = Expected::kInt;
        e.i = in_.ConsumeIntegral<std::int64_t>();
        w.Int(e.i);
        break;
      case 2:
        e.type = Expected::kUint;
        e.u = in_.ConsumeIntegral<std::uint64_t>();
        w.Uint(e.u);
        break;
      case 3: {
        double d = in_.ConsumeFloatingPoint<double>();
        if (!std::isfinite(d)) d = 0;
        e.type = Expected::kFloat;
        e.d = d;
        w.Float(d);
        break;
      }
      case 4:
        e.type = Expected::kBool;
        e.b = in_.ConsumeBool();
        w.Bool(e.b);
        break;
      case 5: {
        std::string bytes = in_.ConsumeRandomLengthString(48);
        w.Bytes(bytes);
        e.type = Expected::kString;
        e.text = Base64(bytes);
        break;
      }
      case 6: {
        // Raw takes JSON text; text that does not parse is written as null.
        std::string raw = in_.ConsumeRandomLengthString(64);
        json::Parser parser;
        auto parsed = parser.Parse(raw);
        if (parsed) {
          e.type = Expected::kRaw;
          e.text = Canonical(*parsed);
          w.Raw(raw);
        } else {
          w.Null();
        }
        break;
      }
      case 7:
        w.Null();
        break;
      case 8: {
        e.type = Expected::kArray;
        w.BeginArray();
        int n = in_.ConsumeIntegralInRange(0, 4);
        for (int k = 0; k < n && in_.remaining_bytes() > 0; ++k)
          e.items.push_back(Write(w, depth + 1));
        w.EndArray();
        break;
      }
      default: {
        e.type = Expected::kObject;
        w.BeginObject();
        int n = in_.ConsumeIntegralInRange(0, 4);
        for (int k = 0; k < n && in_.remaining_bytes() > 0; ++k) {
          std::string key = in_.ConsumeRandomLengthString(24);
          w.Key(key);
          e.keys.push_back(fuzz::ReplaceInvalid(key));
          e.items.push_back(Write(w, depth + 1));
        }
        w.EndObject();
        break;
      }
    }
    return e;
  }

 private:
  FuzzedDataProvider& in_;
};

void Compare(const Expected& e, const Value& v) {
  switch (e.type) {
    case Expected::kString:
      FUZZ_CHECK(v.kind() == Kind::kString && v.GetString() == e.text);
      break;
    case Expected::kInt:
      FUZZ_CHECK(v.kind() == Kind::kNumber && v.GetInt64() == e.i);
      break;
    case Expected::kUint:
      FUZZ_CHECK(v.kind() == Kind::kNumber && v.GetUint64() == e.u);
      break;
    case Expected::kFloat:
      FUZZ_CHECK(v.kind() == Kind::kNumber && v.GetDouble() == e.d);
      break;
    case Expected::kBool:
      FUZZ_CHECK(v.kind() == Kind::kBool && v.GetBool() == e.b);
      break;
    case Expected::kNull:
      FUZZ_CHECK(v.IsNull());
      break;
    case Expected::kRaw:
      FUZZ_CHECK(Canonical(v) == e.text);
      break;
    case Expected::kArray: {
      FUZZ_CHECK(v.kind() == Kind::kArray && v.ElementCount() == e.items.size());
      std::size_t k = 0;
      v.ForEachElement([&](const Value& item) { Compare(e.items[k++], item); });
      break;
    }
    case Expected::kObject: {
      FUZZ_CHECK(v.kind() == Kind::kObject);
      std::size_t k = 0;
      v.ForEachMember([&](std::string_view key, const Value& item) {
        FUZZ_CHECK(k < e.items.size());
        FUZZ_CHECK(key == e.keys[k]);
        Compare(e.items[k++], item);
      });
      FUZZ_CHECK(k == e.items.size());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::Text(data, size);
  json::Parser parser;

  std::string quoted;
  json::AppendQuoted(quoted, input);
  auto parsed = parser.Parse(quoted);
  FUZZ_CHECK(parsed.has_value());
  FUZZ_CHECK(parsed->kind() == Kind::kString);
  if (fuzz::IsValidUTF8(input)) {
    FUZZ_CHECK(parsed->GetString() == input);
  } else {
    FUZZ_CHECK(parsed->GetString() == fuzz::ReplaceInvalid(input));
  }
  // Go's writer leaves none of these bare, so the text is safe inside HTML.
  FUZZ_CHECK(quoted.find_first_of("<>&") == std::string::npos);
  FUZZ_CHECK(quoted.find("\xE2\x80\xA8") == std::string::npos);
  FUZZ_CHECK(quoted.find("\xE2\x80\xA9") == std::string::npos);
  // Written in place and counted, the same bytes.
  std::string in_place(json::MaxQuotedSize(input.size()), '\0');
  in_place.resize(json::WriteQuoted(in_place.data(), input) - in_place.data());
  FUZZ_CHECK(in_place == quoted);
  FUZZ_CHECK(json::QuotedSize(input) == quoted.size());

  FuzzedDataProvider in(data, size);
  json::Writer w;
  Builder builder(in);
  Expected expected = builder.Write(w, 0);
  FUZZ_CHECK(!w.error().has_value());
  auto doc = parser.Parse(w.text());
  FUZZ_CHECK(doc.has_value());
  Compare(expected, *doc);
  return 0;
}
