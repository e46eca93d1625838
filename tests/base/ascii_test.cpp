// ASCII case folding and trimming: only ASCII letters change case, and only
// the bytes of the set are trimmed.
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ASCII, LowerCasesOnlyASCIILetters) {
  EXPECT_EQ(ToLowerASCII("HTTPS://Host.EXAMPLE/Path"), "https://host.example/path");
  // Bytes of UTF-8 sequences and the neighbours of A-Z stay as they are.
  EXPECT_EQ(ToLowerASCII("\xC3\x84@[`{Z"), "\xC3\x84@[`{z");
  EXPECT_EQ(ToLowerASCII(""), "");
}

TEST(ASCII, ComparesWithoutCase) {
  struct Case {
    std::string_view a, b;
    bool equal, prefix;  // prefix: a starts with b
  };
  for (const auto& c : {
           Case{.a = "Content-Type", .b = "content-type", .equal = true, .prefix = true},
           Case{.a = "HTTPS://x", .b = "https://", .equal = false, .prefix = true},
           Case{.a = "http", .b = "https", .equal = false, .prefix = false},
           Case{.a = "\xC3\x84", .b = "\xC3\xA4", .equal = false, .prefix = false},
           Case{.a = "[", .b = "{", .equal = false, .prefix = false},
           Case{.a = "", .b = "", .equal = true, .prefix = true},
       }) {
    EXPECT_EQ(EqualFoldASCII(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(HasPrefixFoldASCII(c.a, c.b), c.prefix) << c.a << " " << c.b;
  }
}

TEST(ASCII, TrimsTheBytesOfTheSet) {
  EXPECT_EQ(Trim(" \t\n\v\f\rx y\r\n "), "x y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space is not ASCII
  EXPECT_EQ(Trim("//a/b//", "/"), "a/b");
  EXPECT_EQ(TrimRight("https://api.example///", "/"), "https://api.example");
  EXPECT_EQ(TrimRight(" x \n"), " x");
  EXPECT_EQ(TrimRight("///", "/"), "");
  EXPECT_EQ(TrimRight("", "/"), "");
}

}  // namespace
}  // namespace base
