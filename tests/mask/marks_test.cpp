// The views of a text: decodings inside decodings as deep as a platform
// nests them, and no more of them than a bounded multiple of the text.
#include "mask/marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace mask {
namespace {

std::vector<std::string> ViewTexts(std::string_view text) {
  std::vector<std::string> texts;
  for (const auto& v : DecodeViews(text, true)) texts.push_back(v->text());
  return texts;
}

TEST(DecodeViews, DecodesViewsInsideViews) {
  struct Case {
    std::string text, deepest;
  } cases[] = {
      {R"(a \\\\u0041)", "a A"},                // JSON in JSON in a text
      {"a %25252541", "a A"},                   // percent encoding four times
      {"a %255Cu0041", "a A"},                  // escapes inside percent inside percent
      {"a eHggJTVDdTAwNDEgeXk=", "a xx A yy"},  // escapes in percent in base64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto texts = ViewTexts(c.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.deepest), texts.end());
  }
}

// Each decoding of this text changes a few bytes only, at every depth: the
// views stop at kMaxViewBytesPerByte times its size.
TEST(DecodeViews, HoldsABoundedMultipleOfTheText) {
  std::string text = R"(\\\\\\\\ %25252541 a+b )";
  for (int i = 0; i < 200; ++i) text += "word ";
  auto views = DecodeViews(text, true);
  std::size_t bytes = 0;
  for (const auto& v : views) bytes += v->text().size();
  EXPECT_LE(views.size(), kMaxViews);
  EXPECT_LE(bytes, kMaxViewBytesPerByte * text.size());
  EXPECT_GE(views.size(), kMaxViewBytesPerByte - 1);
}

}  // namespace
}  // namespace mask
