// %q: printable runes stay as they are, everything else is escaped the way
// Go's strconv.Quote does it.
#include "base/quote.h"

#include <utf8proc.h>

#include "base/unicode.h"

namespace base {
namespace {

// Both public functions run one loop over the text, which decodes a rune at a time and appends
// either its source bytes or an escape to the output. They differ only in the quoting flag and the
// surrounding quote marks. Nothing is shared between calls but this digit table, whose lower case
// shows in the escapes.
constexpr char kHex[] = "0123456789abcdef";

bool IsPrint(char32_t r) {
  // ASCII is settled without a table lookup; the space counts as printable here, while other
  // spaces, such as U+00A0, reach the default below and are escaped.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

void AppendHex(std::string& out, char32_t v, int digits) {
  // Highest digit first, padded with zeros: 0x1B in 2 digits gives 1b, in 4 gives 001b.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Appends s with every rune that is not printable escaped as %q does it;
// quote marks and backslashes are escaped only when quoting.
void AppendEscaped(std::string& out, std::string_view s, bool quoting) {
  for (std::size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    // The size tells a bad byte from a real U+FFFD, which takes three bytes and is copied as
    // printable.
    if (r == kRuneError && n == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += n;
      continue;
    }
    // Tested before IsPrint, which would let both characters through bare.
    if (quoting && (r == '"' || r == '\\')) {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out.append(s.substr(i, n));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            AppendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            AppendHex(out, r, 4);
          } else {
            out += "\\U";
            AppendHex(out, r, 8);
          }
      }
    }
    i += n;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  AppendEscaped(out, s, true);
  out += '"';
  return out;
}

std::string EscapeUnprintable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Backslashes stay single, so a newline and a literal \n come out alike.
  AppendEscaped(out, s, false);
  return out;
}

}  // namespace base
