// The JSON writer: separators, escapes and number forms.
#include "base/json_writer.h"

#include <charconv>
#include <cmath>

#include "base/unicode.h"

namespace base::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendUnicodeEscape(std::string& out, unsigned v) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
        ++i;
        continue;
      }
      out.append(s.substr(start, i - start));
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: AppendUnicodeEscape(out, b);
      }
      start = ++i;
      continue;
    }
    auto [r, n] = DecodeRune(s, i);
    // The length tells a bad byte from a genuine U+FFFD, which takes three bytes and is copied as
    // it is. U+2028 and U+2029 are legal in JSON, but older JavaScript ends a line at them.
    if ((r == kRuneError && n == 1) || r == 0x2028 || r == 0x2029) {
      out.append(s.substr(start, i - start));
      AppendUnicodeEscape(out, r == 0x2028 || r == 0x2029 ? static_cast<unsigned>(r) : 0xFFFD);
      start = i + n;
    }
    i += n;
  }
  out.append(s.substr(start));
  out += '"';
}

// need_comma_ is true just after a finished value. Clearing it here leaves the first entry of a
// container and the value after a key without a comma. Nesting is not checked; callers must pair
// Begin with End and give each key a value.
void Writer::BeforeValue() {
  if (need_comma_) out_ += ',';
  need_comma_ = false;
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
}

void Writer::EndObject() {
  // No BeforeValue here, as a closing bracket takes no comma; the finished container then asks for
  // one before its next sibling.
  out_ += '}';
  need_comma_ = true;
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
}

void Writer::EndArray() {
  out_ += ']';
  need_comma_ = true;
}

void Writer::Key(std::string_view name) {
  BeforeValue();
  AppendQuoted(out_, name);
  out_ += ':';
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(out_, s);
  need_comma_ = true;
}

void Writer::Int(std::int64_t v) {
  BeforeValue();
  // The longest int64, with its sign, has 20 characters.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  need_comma_ = true;
}

void Writer::Uint(std::uint64_t v) {
  BeforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  need_comma_ = true;
}

void Writer::Float(double v) {
  BeforeValue();
  // Set before the early return below, so that a null in place of a number is also followed by a
  // comma.
  need_comma_ = true;
  if (std::isnan(v) || std::isinf(v)) {
    std::string shown = std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
    // The null keeps the text well formed; only the recorded error tells that a value was lost.
    Fail(Error("json: unsupported value: " + shown));
    out_ += "null";
    return;
  }
  char buf[64];
  double abs = std::fabs(v);
  // 1e20 is written out in full, 1e21 as 1e+21. Zero is excluded because it lies below 1e-6 and
  // would come out as 0e+00.
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t n = res.ptr - buf;
  // Go writes e-07 as e-7.
  if (exponent && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    // 1e-07 has n = 5: the 7 moves over the 0 and the length drops to 4. Two-digit exponents such
    // as e-10 do not match.
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out_.append(buf, n);
}

void Writer::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
  need_comma_ = true;
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
  need_comma_ = true;
}

// Writes a base64 string with padding; empty input gives "" and not null.
void Writer::Bytes(std::string_view bytes) {
  BeforeValue();
  out_ += '"';
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four groups of six: Man gives TWFu.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out_ += kBase64[v >> 18];
    out_ += kBase64[(v >> 12) & 63];
    out_ += kBase64[(v >> 6) & 63];
    out_ += kBase64[v & 63];
  }
  // One byte left gives two characters and two '=', so M gives TQ==; two bytes left give three and
  // one, so Ma gives TWE=.
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out_ += kBase64[v >> 18];
    out_ += kBase64[(v >> 12) & 63];
    out_ += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out_ += '=';
  }
  out_ += '"';
  need_comma_ = true;
}

// The text is not validated: the caller must pass one well-formed value, or the whole output is
// broken.
void Writer::Raw(std::string_view json) {
  BeforeValue();
  need_comma_ = true;
  // Something must stand here, as a key or comma may already have been written.
  if (json.empty()) {
    out_ += "null";
    return;
  }
  // Compact: drop white space outside strings, and inside them escape what
  // the writer escapes in its own strings (Go compacts raw values so too).
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (!in_string) {
      if (!IsWhitespace(c)) out_ += c;
      if (c == '"') in_string = true;
      continue;
    }
    // The byte after a backslash is copied unread, so \" does not end the string and the second
    // backslash of a pair does not escape what follows.
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = false;
    } else if (c == '<' || c == '>' || c == '&') {
      AppendUnicodeEscape(out_, static_cast<unsigned char>(c));
      continue;
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      AppendUnicodeEscape(out_, json[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      // Together with the loop's own step this passes all three bytes of the character.
      i += 2;
      continue;
    }
    out_ += c;
  }
}

void Writer::Fail(Error err) {
  // The first error stays and later ones are dropped.
  if (!error_) error_ = std::move(err);
}

}  // namespace base::json
