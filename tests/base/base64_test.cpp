// Base64 in both alphabets, padded and not: RFC 4648's vectors, and bytes
// whose digits differ between the alphabets.
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(EncodeBase64, WritesAsGoDoes) {
  struct Case {
    std::string in, standard, raw_url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {"\xff\xfe\xfd\xfc", "//79/A==", "__79_A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EncodeBase64(c.in), c.standard);
    EXPECT_EQ(EncodeBase64(c.in, kBase64URL, false), c.raw_url);
  }
}

}  // namespace
}  // namespace base
