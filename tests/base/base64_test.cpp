// Base64 in both alphabets, padded and not: RFC 4648's vectors, and bytes
// whose digits differ between the alphabets; decoding as Go's decoder does,
// with its error offsets.
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/status_matchers.h"

namespace base {
namespace {

// Checks EncodeBase64 against fixed texts, then DecodeBase64 against both the encoder and fixed
// texts. The fixed texts matter because a round trip alone would still pass if both sides shared
// one wrong alphabet. By default the decoder wants the standard alphabet with padding, while
// Base64Form::kAny takes either alphabet, padded or not.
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
  // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two digits on which the
  // alphabets differ: "+/+/" in one, "-_-_" in the other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EncodeBase64(c.in), c.standard);
    EXPECT_EQ(EncodeBase64(c.in, kBase64URL, false), c.raw_url);
  }
}

using ::testing_support::ErrorIs;
using ::testing_support::IsOkAndHolds;

TEST(DecodeBase64, ReadsWhatEncodeBase64Writes) {
  for (std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xfb\xff\xbf\x00"}) {
    EXPECT_THAT(DecodeBase64(EncodeBase64(bytes)), IsOkAndHolds(bytes));
    EXPECT_THAT(DecodeBase64(EncodeBase64(bytes), Base64Form::kAny), IsOkAndHolds(bytes));
    EXPECT_THAT(DecodeBase64(EncodeBase64(bytes, kBase64URL, false), Base64Form::kAny),
                IsOkAndHolds(bytes));
  }
}

TEST(DecodeBase64, StandardFormAsGoReadsIt) {
  struct Case {
    std::string text, bytes, error;
  } cases[] = {
      {"Zm9v\r\nYmFy\n", "foobar", ""},
      {"Zg=\n=", "f", ""},
      {"Zg", "", "illegal base64 data at input byte 0"},
      {"Zm9vY", "", "illegal base64 data at input byte 4"},
      {"Zm9vYmE", "", "illegal base64 data at input byte 4"},
      {"Zg=a", "", "illegal base64 data at input byte 2"},
      {"Z===", "", "illegal base64 data at input byte 1"},
      {"aGk@", "", "illegal base64 data at input byte 3"},
      {"-_==", "", "illegal base64 data at input byte 0"},
      {"Zm9 ", "", "illegal base64 data at input byte 3"},
  };
  // A bad character is reported at its own offset, but a group cut short at the offset where it
  // starts: "Zm9vY" and "Zm9vYmE" both give 4, as the first four characters are complete.
  for (const Case& c : cases) {
    if (c.error.empty()) {
      EXPECT_THAT(DecodeBase64(c.text), IsOkAndHolds(c.bytes)) << c.text;
    } else {
      EXPECT_THAT(DecodeBase64(c.text), ErrorIs(c.error)) << c.text;
    }
  }
}

// Any form: either alphabet, with or without padding; what no encoder writes
// is still refused.
TEST(DecodeBase64, AnyForm) {
  EXPECT_THAT(DecodeBase64("Zm9vYg", Base64Form::kAny), IsOkAndHolds("foob"));
  // One text may even mix the alphabets: both halves decode to the same three bytes, and the line
  // break between them is skipped.
  EXPECT_THAT(DecodeBase64("-_-_\n+/+/", Base64Form::kAny),
              IsOkAndHolds("\xfb\xff\xbf\xfb\xff\xbf"));
  EXPECT_THAT(DecodeBase64("Zm8=", Base64Form::kAny), IsOkAndHolds("fo"));
  // Data after padding, a foreign character and a space stay errors here too; only the start of
  // the message is compared, not the offset.
  for (std::string text : {"Zg=x", "Zm9v!", "Zm 9v"}) {
    EXPECT_THAT(DecodeBase64(text, Base64Form::kAny), ErrorIs(::testing::StartsWith("illegal")))
        << text;
  }
}

}  // namespace
}  // namespace base
