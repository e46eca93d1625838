// Unicode helpers: lower-casing, case folding, and decoding runes as Go
// decodes them.
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Unicode, ToLowerMapsEveryRune) {
  EXPECT_EQ(ToLower("Runner-X"), "runner-x");
  EXPECT_EQ(ToLower("already-lower"), "already-lower");
  EXPECT_EQ(ToLower("\xc3\x84RGER"), "\xc3\xa4rger");          // Ä -> ä
  EXPECT_EQ(ToLower("\xce\xa3\xce\x9f"), "\xcf\x83\xce\xbf");  // ΣΟ -> σο
  EXPECT_EQ(ToLower("a\xffz"), "a\xef\xbf\xbdz");              // invalid byte -> U+FFFD
}

TEST(Unicode, EqualFoldIgnoresLetterCaseOnly) {
  EXPECT_TRUE(EqualFold("extra_specs", "EXTRA_SPECS"));
  EXPECT_TRUE(EqualFold("Name", "nAME"));
  EXPECT_TRUE(EqualFold("\xc3\xa4", "\xc3\x84"));
  EXPECT_FALSE(EqualFold("name", "names"));
  EXPECT_FALSE(EqualFold("log_file", "log-file"));
}

TEST(Unicode, DecodeRuneRejectsWhatGoRejects) {
  EXPECT_EQ(DecodeRune("\xe2\x82\xac", 0).rune, U'\u20ac');
  EXPECT_EQ(DecodeRune("\xe2\x82\xac", 0).size, 3u);
  for (std::string bad :
       {"\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"}) {
    EXPECT_EQ(DecodeRune(bad, 0).rune, kRuneError) << bad;
    EXPECT_EQ(DecodeRune(bad, 0).size, 1u);
  }
}

}  // namespace
}  // namespace base
