// Finding the strings and scalars of a JSON text: the texts the reader
// takes are taken, the rest refused, and each span lies where it should.
#include "base/json_spans.h"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"

namespace base {
namespace {

// Holds JSONValueSpans to the grammar of json::Parser, then checks the spans themselves. The first
// test has no expected results: the parser is run on the same text, and the two must agree on
// whether it is valid. The second test cuts the spans out of one text and compares the pieces,
// their order and their string flag.
TEST(JSONValueSpans, TakesWhatTheReaderTakes) {
  json::Parser parser;
  for (const std::string& text : std::vector<std::string>{
           "1",
           " -0.5e+3 ",
           "true",
           "null",
           R"("")",
           R"("a\"\\\/\b\f\n\r\t\u00E4")",
           "[]",
           "{}",
           R"({"a":[1,{"b":null}],"c":"d"})",
           " [ 1 , 2 ] \n",
           "\"\xff\"",  // invalid UTF-8
           std::string(3000, '[') + std::string(3000, ']'),
           // Refused:
           "",
           " ",
           "01",
           "1.",
           "-",
           "1e",
           "+1",
           "tru",
           "nul",
           "[1,]",
           "{\"a\"}",
           "{\"a\":1,}",
           "[1 2]",
           "\"a",
           "\"\\x41\"",
           "\"\\u00e\"",
           "\"a\nb\"",
           "{1:2}",
           "[1]]",
           "1 2",
           "[",
           "'a'",
       }) {
    // The nested arrays make a text of 6000 bytes, so the trace shows just its beginning.
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(JSONValueSpans(text).has_value(), parser.Parse(text).has_value());
  }
}

// Spans are half-open byte offsets without the quotes: k lies at 3 to 4, and the value after it at
// 8 to 11, its backslash kept as written. Keys count as strings, an empty key gives an empty span,
// and arrays and objects give none of their own.
TEST(JSONValueSpans, GivesStringContentsAndScalarsInOrder) {
  const std::string text = R"( {"k":["v\"",-1.5,true],"":null} )";
  auto spans = JSONValueSpans(text);
  ASSERT_TRUE(spans.has_value());
  std::vector<std::pair<std::string, bool>> got;
  for (const JSONSpan& s : *spans)
    got.emplace_back(text.substr(s.begin, s.end - s.begin), s.string);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"k", true},
                                                            {"v\\\"", true},
                                                            {"-1.5", false},
                                                            {"true", false},
                                                            {"", true},
                                                            {"null", false}}));
}

}  // namespace
}  // namespace base
