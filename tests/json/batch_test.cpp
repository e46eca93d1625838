// Parsing a run of whole lines as one batch: which lines it hands on, where
// it stops, and that each value it hands on is what Parse gives for its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"

namespace json {
namespace {

const std::string kGood = "{\"a\":1}\n  [2,{\"b\":\"c\"}] \r\n\n\t\n{\"d\":{}}\n";

TEST(ParseLines, HandsOnTheLinesThatParseAloneAndStopsAtTheFirstOther) {
  struct Case {
    std::string name, text;
    std::vector<std::string> raws;
    std::string rest;  // the text after what was handed on
  };
  const std::string deep = std::string(1025, '[') + std::string(1025, ']');
  for (const Case& c : std::vector<Case>{
           {"objects and arrays, blank lines, CRLF",
            kGood,
            {"{\"a\":1}", "[2,{\"b\":\"c\"}]", "{\"d\":{}}"},
            ""},
           {"a number beyond 64 bits",
            "{\"a\":1}\n{\"n\":123456789012345678901}\n[3]\n",
            {"{\"a\":1}"},
            "{\"n\":123456789012345678901}\n[3]\n"},
           {"a lone surrogate escape",
            "{\"a\":1}\n[\"\\ud800\"]\n[3]\n",
            {"{\"a\":1}"},
            "[\"\\ud800\"]\n[3]\n"},
           {"nesting deeper than simdjson reads",
            "{\"a\":1}\n" + deep + "\n[3]\n",
            {"{\"a\":1}"},
            deep + "\n[3]\n"},
           // Stage 1 reads the whole batch: where it fails, nothing is handed on.
           {"invalid UTF-8", "{\"a\":1}\n[\"\xff\"]\n[3]\n", {}, "{\"a\":1}\n[\"\xff\"]\n[3]\n"},
           {"a string that is not closed",
            "{\"a\":1}\n[\"b]\n[4]\n",
            {},
            "{\"a\":1}\n[\"b]\n[4]\n"},
           {"a scalar", "{\"a\":1}\n7\n[3]\n", {"{\"a\":1}"}, "7\n[3]\n"},
           {"two values on a line",
            "{\"a\":1}\n{\"b\":2} [3]\n[4]\n",
            {"{\"a\":1}"},
            "{\"b\":2} [3]\n[4]\n"},
           {"two values without space",
            "{\"a\":1}\n{\"b\":2}[3]\n",
            {"{\"a\":1}"},
            "{\"b\":2}[3]\n"},
           {"a value over two lines",
            "{\"a\":1}\n{\"b\":\n2}\n[4]\n",
            {"{\"a\":1}", "{\"b\":\n2}", "[4]"},
            ""},
           {"a stray byte after a value",
            "{\"a\":1}\n{\"b\":2} x\n[4]\n",
            {"{\"a\":1}"},
            "{\"b\":2} x\n[4]\n"},
           {"a stray bracket", "{\"a\":1}\n]\n[4]\n", {"{\"a\":1}"}, "]\n[4]\n"},
           {"a syntax error", "{\"a\":1}\n{\"b\" 2}\n[4]\n", {"{\"a\":1}"}, "{\"b\" 2}\n[4]\n"},
           {"a last line without its line break", "{\"a\":1}\n[4]", {"{\"a\":1}"}, "[4]"},
           {"nothing but white space", " \r\n\n", {}, " \r\n\n"},
           // The last value is cut; the one before it lacks its comma, so
           // that simdjson ends it where the text ends.
           {"a value over many lines that the text cuts",
            "{\"a\":1}\n[\n4\n[\n",
            {"{\"a\":1}"},
            "[\n4\n[\n"},
           {"an object over many lines that the text cuts",
            "{\"a\":1}\n{\"b\":{\"c\":2}\n{\n",
            {"{\"a\":1}"},
            "{\"b\":{\"c\":2}\n{\n"},
       }) {
    // Alone, the text is copied to be read; followed by more lines in its
    // buffer, it is read where it lies, and the lines after it are not read,
    // not even a first byte that would close a value of the text.
    for (auto [slack, after] : {std::pair<std::size_t, std::string_view>{0, ""},
                                {80, "[9]\n"},
                                {80, "]\n"},
                                {80, "}\n"}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", slack " << slack << " of " << after);
      std::string buffer = c.text;
      while (buffer.size() < c.text.size() + slack) buffer += after;
      std::string_view text = std::string_view(buffer).substr(0, c.text.size());
      Parser parser, alone;
      std::vector<std::string> raws;
      std::size_t handed =
          parser.ParseLines(text, slack, [&](std::string_view raw, const Value& v) {
            // A view into the text, and the value that Parse gives for it.
            EXPECT_TRUE(raw.data() >= text.data() &&
                        raw.data() + raw.size() <= text.data() + text.size());
            auto want = alone.Parse(raw);
            EXPECT_TRUE(want.has_value());
            if (want) {
              EXPECT_EQ(v.kind(), want->kind());
              EXPECT_EQ(v.ToJson(), want->ToJson());
            }
            raws.emplace_back(raw);
            return true;
          });
      EXPECT_EQ(raws, c.raws);
      EXPECT_EQ(text.substr(handed), c.rest);
    }
  }
}

TEST(ParseLines, StopsWhereTheCallerRefuses) {
  Parser parser;
  // A long batch first, then a shorter one, which reads its own text only.
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "{\"i\":" + std::to_string(i) + "}\n";
  std::size_t seen = 0;
  std::size_t handed = parser.ParseLines(lines, 0, [&](std::string_view, const Value& v) {
    v.ForEachMember([&](std::string_view, const Value& i) {
      EXPECT_EQ(i.GetInt64(), static_cast<std::int64_t>(seen));
    });
    return ++seen < 150;
  });
  EXPECT_EQ(seen, 150u);
  EXPECT_EQ(lines.substr(handed).substr(0, 10), "{\"i\":149}\n");

  std::vector<std::string> raws;
  handed = parser.ParseLines("[1]\n[2", 0, [&](std::string_view raw, const Value&) {
    raws.emplace_back(raw);
    return true;
  });
  EXPECT_EQ(raws, std::vector<std::string>{"[1]"});
  EXPECT_EQ(handed, 4u);
}

}  // namespace
}  // namespace json
