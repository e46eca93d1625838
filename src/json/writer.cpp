// The JSON writer: separators, escapes and number forms.
#include "json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/base64.h"
#include "base/unicode.h"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a byte is to the string writer: written as it is, the start of a
// two-byte escape, a \u00XX escape, or the first byte of a multi-byte
// rune that must be checked.
enum ByteClass : unsigned char { kPlain, kShortEscape, kLongEscape, kMultiByte };

constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = kLongEscape;
  for (unsigned char b : {'\b', '\f', '\n', '\r', '\t', '"', '\\'}) t[b] = kShortEscape;
  for (unsigned char b : {'<', '>', '&'}) t[b] = kLongEscape;
  for (int b = 0x80; b < 0x100; ++b) t[b] = kMultiByte;
  return t;
}();

// Sixteen bytes, compared lane by lane (GCC's vector extension, which
// compiles to the target's own vector instructions).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Whether some of the sixteen bytes at p is below 0x20, 0x80 or above, or
// one of '"', '&', '<', '>' and '\\'.
bool HasSpecialByte(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  auto special =
      (v < 0x20) | (v >= 0x80) | (v == '"') | (v == '&') | (v == '<') | (v == '>') | (v == '\\');
  std::uint64_t halves[2];
  std::memcpy(halves, &special, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The end of the run of plain bytes that starts at s[i]: sixteen bytes at a
// time, the last sixteen of s at once (they may overlap what was read).
std::size_t PlainRun(std::string_view s, std::size_t i) {
  constexpr std::size_t kLanes = sizeof(Bytes16);
  for (; i + kLanes <= s.size(); i += kLanes) {
    if (HasSpecialByte(s.data() + i)) break;
  }
  if (i < s.size() && i + kLanes > s.size() && s.size() >= kLanes &&
      !HasSpecialByte(s.data() + s.size() - kLanes)) {
    return s.size();
  }
  while (i < s.size() && kByteClass[static_cast<unsigned char>(s[i])] == kPlain) ++i;
  return i;
}

char ShortEscape(unsigned char b) {
  switch (b) {
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return static_cast<char>(b);  // the quote and the backslash
  }
}

// The rune at s[i] as the writer treats it: 0 when it is written as it is,
// else the code point that replaces it as a \u escape.
unsigned EscapedRune(std::string_view s, std::size_t i, std::size_t& size) {
  auto [r, n] = base::DecodeRune(s, i);
  size = n;
  if (r == base::kRuneError && n == 1) return 0xFFFD;
  if (r == 0x2028 || r == 0x2029) return static_cast<unsigned>(r);
  return 0;
}

template <class Sink>
void AppendUnicodeEscape(Sink& sink, unsigned v) {
  char buf[6] = {
      '\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  sink.append(buf, sizeof buf);
}

// Writes s quoted, with Go's escapes, through sink: a std::string or
// anything else with append(const char*, std::size_t).
template <class Sink>
void Quote(Sink& sink, std::string_view s) {
  sink.append("\"", 1);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = PlainRun(s, i);
    sink.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    auto b = static_cast<unsigned char>(s[i]);
    switch (kByteClass[b]) {
      case kShortEscape: {
        char pair[2] = {'\\', ShortEscape(b)};
        sink.append(pair, 2);
        ++i;
        break;
      }
      case kLongEscape:
        AppendUnicodeEscape(sink, b);
        ++i;
        break;
      default: {
        std::size_t n = 0;
        if (unsigned r = EscapedRune(s, i, n); r != 0) {
          AppendUnicodeEscape(sink, r);
        } else {
          sink.append(s.data() + i, n);
        }
        i += n;
      }
    }
  }
  sink.append("\"", 1);
}

struct RawSink {
  char* at;
  void append(const char* p, std::size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
};

struct CountingSink {
  std::size_t size = 0;
  void append(const char*, std::size_t n) { size += n; }
};

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) { Quote(out, s); }

char* WriteQuoted(char* out, std::string_view s) {
  RawSink sink{out};
  Quote(sink, s);
  return sink.at;
}

std::size_t QuotedSize(std::string_view s) {
  CountingSink sink;
  Quote(sink, s);
  return sink.size;
}

void Writer::BeforeValue() {
  if (need_comma_) out_ += ',';
  need_comma_ = false;
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
}

void Writer::EndObject() {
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
  need_comma_ = true;
  if (std::isnan(v) || std::isinf(v)) {
    std::string shown = std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
    Fail(base::Error("json: unsupported value: " + shown));
    out_ += "null";
    return;
  }
  char buf[64];
  double abs = std::fabs(v);
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t n = res.ptr - buf;
  // Go writes e-07 as e-7.
  if (exponent && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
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

void Writer::Bytes(std::string_view bytes) {
  BeforeValue();
  out_ += '"';
  out_ += base::EncodeBase64(bytes);
  out_ += '"';
  need_comma_ = true;
}

void Writer::Raw(std::string_view json) {
  BeforeValue();
  need_comma_ = true;
  if (json.empty()) {
    out_ += "null";
    return;
  }
  // Compact: drop white space outside strings, and inside them escape what
  // the writer escapes in its own strings (Go compacts raw values so too).
  // Runs of bytes that pass unchanged are copied at once.
  std::size_t i = 0;
  const std::size_t n = json.size();
  while (i < n) {
    // Outside strings: everything up to white space or a quote.
    std::size_t run = i;
    while (run < n && !IsWhitespace(json[run]) && json[run] != '"') ++run;
    out_.append(json.data() + i, run - i);
    i = run;
    if (i == n) break;
    if (IsWhitespace(json[i])) {
      ++i;
      continue;
    }
    // A string, from its opening quote: everything up to a byte that may
    // need an escape or ends the string.
    out_ += '"';
    ++i;
    while (i < n) {
      run = i;
      while (run < n) {
        char c = json[run];
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\xE2') break;
        ++run;
      }
      out_.append(json.data() + i, run - i);
      i = run;
      if (i == n) break;
      char c = json[i];
      if (c == '"') {
        out_ += '"';
        ++i;
        break;
      }
      if (c == '\\') {
        // The escaped byte goes out as it is.
        out_.append(json.data() + i, std::min<std::size_t>(2, n - i));
        i += 2;
      } else if (c == '\xE2' && i + 2 < n && json[i + 1] == '\x80' &&
                 (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
        AppendUnicodeEscape(out_, json[i + 2] == '\xA8' ? 0x2028 : 0x2029);
        i += 3;
      } else if (c == '\xE2') {
        out_ += c;
        ++i;
      } else {
        AppendUnicodeEscape(out_, static_cast<unsigned char>(c));
        ++i;
      }
    }
  }
}

void Writer::Fail(base::Error err) {
  if (!error_) error_ = std::move(err);
}

}  // namespace json
