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

// Simple case folding as Go's bytes.EqualFold applies it: beyond ASCII only
// the long s and the Kelvin sign fold to ASCII letters; the Turkic i's fold
// to no other letter.
TEST(Unicode, EqualFoldFoldsAsGoDoes) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"state", "\xc5\xbftate", true},     // U+017F long s
      {"STATE", "\xc5\xbfTATE", true},     //
      {"kind", "\xe2\x84\xaaind", true},   // U+212A Kelvin sign
      {"KIND", "\xe2\x84\xaaIND", true},   //
      {"image", "\xc4\xb1mage", false},    // U+0131 dotless i
      {"IMAGE", "\xc4\xb1MAGE", false},    //
      {"image", "\xc4\xb0mage", false},    // U+0130 capital I with a dot
      {"IMAGE", "\xc4\xb0MAGE", false},    //
      {"\xc4\xb1", "\xc4\xb1", true},      // each is its own class
      {"\xc4\xb0", "\xc4\xb1", false},     //
      {"\xcf\x83", "\xce\xa3", true},      // sigma and capital sigma
      {"\xcf\x82", "\xce\xa3", true},      // final sigma
      {"\xc3\x9f", "\xe1\xba\x9e", true},  // sharp s and capital sharp s
      {"name", "n\xc3\xa1me", false},      // a with an accent is no a
      {"name",
       "\xef\xbd\x8e"
       "ame",
       false},  // fullwidth n
      {"na\xff"
       "e",
       "na\xfe"
       "e",
       true},  // bytes that are not UTF-8: U+FFFD each
      {"na\xff"
       "e",
       "nabe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
  }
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
