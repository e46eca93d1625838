// The %q quoter: Go's escapes for control, invalid and unprintable text.
#include "base/quote.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quote, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(C:\dir\file)", R"("C:\\dir\\file")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\""},
      {"bad \xff byte", R"("bad \xff byte")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},         // a surrogate is not UTF-8
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space is not printable
      {"\xe2\x80\xa8", R"("\u2028")"},               // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},               // format character
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},       // tag above U+FFFF
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji is a symbol: printable
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// The same escapes without the quoting: what a terminal shows as it is stays.
TEST(EscapeUnprintable, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {R"(say "hi" in C:\dir)", R"(say "hi" in C:\dir)"},
      {"\x1b[2J\r[4/5] ok", R"(\x1b[2J\r[4/5] ok)"},
      {"two\nlines\ttab", R"(two\nlines\ttab)"},
      {std::string("nul\x00 del\x7f", 9), R"(nul\x00 del\x7f)"},
      {"csi \xc2\x9b and raw \x9b", R"(csi \u009b and raw \x9b)"},
      {"caf\xc3\xa9 \xe2\x80\xae", "caf\xc3\xa9 \\u202e"},  // right-to-left override
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(EscapeUnprintable(c.in), c.want);
  }
}

}  // namespace
}  // namespace base
