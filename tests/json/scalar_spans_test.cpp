// Walking the scalars of a JSON text: the texts the reader takes are taken,
// the rest refused, and each span lies where it should.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value_end.h"

namespace json {
namespace {

// Checks the scalar walk in two ways: whether it accepts the same texts as the parser, and which
// pieces of the text it reports. Both tests go through this helper, which gathers the spans handed
// to the callback and turns a refused walk into nullopt. An accepted text without scalars, such as
// "[]", therefore gives an empty vector, not nullopt, and spans reported before a refusal are
// thrown away.
std::optional<std::vector<ScalarSpan>> Spans(std::string_view text) {
  std::vector<ScalarSpan> spans;
  if (!WalkScalars(text, [&](const ScalarSpan& s) { spans.push_back(s); })) return std::nullopt;
  return spans;
}

TEST(WalkScalars, TakesWhatTheReaderTakes) {
  Parser parser;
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
           "\"\\u00e4\\u12\"",
           "\"\\",
           "-01",
           "1.5e",
           "[1e+]",
           "truex",
           "[trux]",
           "[1.]]",
           "[-]]",
           "[nul]",
           "{\"a\":1 \"b\":2}",
           "{1:2}",
           "[1]]",
           "1 2",
           "[",
           "'a'",
       }) {
    // Cut to 40 characters because the nested list alone would put 6000 brackets into a failure
    // message.
    SCOPED_TRACE(text.substr(0, 40));
    // The parser's own answer is the expectation, so a text added to the list needs no result
    // beside it. Only acceptance is compared here; the spans are checked in the next test.
    EXPECT_EQ(Spans(text).has_value(), parser.Parse(text).has_value());
  }
}

TEST(WalkScalars, GivesStringContentsAndScalarsInOrder) {
  const std::string text = R"( {"k":["v\"",-1.5,true],"":null,"n":[0,2e5]} )";
  auto spans = Spans(text);
  ASSERT_TRUE(spans.has_value());
  std::vector<std::pair<std::string, bool>> got;
  for (const ScalarSpan& s : *spans)
    got.emplace_back(text.substr(s.begin, s.end - s.begin), s.string);
  // Spans are half-open and leave out the quotes: the key k lies at [3, 4), after the blank, the
  // brace and the quote. Escapes stay as written, so the backslash in v\" is still there. The flag
  // alone tells a string from a bare literal, and the empty key still yields a span.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"k", true},
                                                            {"v\\\"", true},
                                                            {"-1.5", false},
                                                            {"true", false},
                                                            {"", true},
                                                            {"null", false},
                                                            {"n", true},
                                                            {"0", false},
                                                            {"2e5", false}}));
}

}  // namespace
}  // namespace json
