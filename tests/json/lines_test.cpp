// The line reader, which parses the whole lines of a piece in batches, held
// to a reader that parses line by line: the same values in the same order,
// the same raw texts and the same errors; values cut by every piece size.
#include "json/lines.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "testing/status_matchers.h"

namespace json {
namespace {

using testing_support::ErrorIs;

// What a reading gave: each value as its offset in the body (npos where the
// raw text is not a view into the body), raw text and compact JSON, and the
// error.
struct Read {
  std::vector<std::size_t> offsets;
  std::vector<std::string> values;
  std::string error;
};

// The handler's error at value number stop (none when stop is npos).
constexpr std::size_t kNever = std::string_view::npos;

// The line-by-line reading: each line parsed alone, what does not parse
// alone taken by the value's brackets.
Read ByLines(std::string_view body, std::size_t max_value, std::size_t stop) {
  Read r;
  json::ValueSplitter split(body);
  for (;;) {
    auto next = split.NextParsed();
    if (!next) {
      r.error = "failed to decode JSON line: " + next.error().Text();
      break;
    }
    if (!*next) break;
    if ((*next)->raw.size() > max_value) {
      r.error =
          fmt::format("failed to decode JSON line: a value is longer than {} bytes", max_value);
      break;
    }
    if (r.values.size() == stop) {
      r.error = "stop";
      break;
    }
    r.offsets.push_back((*next)->raw.data() - body.data());
    r.values.push_back(std::string((*next)->raw) + " = " + (*next)->value.ToJson());
  }
  return r;
}

struct Way {
  std::size_t window;
  std::size_t piece;  // 0: the body whole
};

Read ByReader(std::string_view body, Way way, std::size_t max_value, std::size_t stop) {
  Read r;
  std::size_t calls = 0;
  // Every call but the one that fails is kept, so that a value handed on
  // after the error shows.
  auto take = [&](std::string_view raw, const json::Value& value) -> base::Status {
    if (calls++ == stop) return base::Fail("stop");
    bool inside = raw.data() >= body.data() && raw.data() + raw.size() <= body.data() + body.size();
    r.offsets.push_back(inside ? raw.data() - body.data() : kNever);
    r.values.push_back(std::string(raw) + " = " + value.ToJson());
    return {};
  };
  base::Status st;
  if (way.window == JSONLineReader::kDefaultWindow && way.piece == 0 &&
      max_value == JSONLineReader::kDefaultMaxValue) {
    st = ParseJSONValues(body, take);
  } else {
    JSONLineReader reader(way.window, max_value);
    std::size_t at = 0;
    if (way.piece != 0) {
      for (; st && body.size() - at > way.piece; at += way.piece) {
        st = reader.Write(body.substr(at, way.piece), take);
      }
    }
    if (st) st = reader.Finish(body.substr(at), take);
  }
  if (!st) r.error = st.error().Text();
  return r;
}

std::string Good(int i) {
  return fmt::format(R"({{"data":{{"key":{{"name":"r{}"}},"state":"Ready"}}}})", i) + "\n";
}

// Good lines around the given text.
std::string Around(std::string_view middle, int count = 8) {
  std::string body;
  for (int i = 0; i < count; ++i) body += Good(i);
  body += middle;
  for (int i = count; i < 2 * count; ++i) body += Good(i);
  return body;
}

// Found by the fuzz target: values over many lines among blank ones, and a
// value that the body cuts; a batch that ended inside the second value took
// the next line's bracket for its end.
std::string WindowCutRegression() {
  auto nl = [](std::size_t n) { return std::string(n, '\n'); };
  return " " + nl(4) + std::string(34, '4') + " " + nl(32) + "[" + nl(4) + std::string(18, '4') +
         " " + nl(32) + "[" + nl(6) + "]\n\n\t" + nl(8) + std::string(12, '4') + " " + nl(32) +
         "[" + nl(6) + "]\n\non\":\"o\",\"name\":\"a\"},\"extra\":\xff" + "1e";
}

// Good lines up to the default window's end, where middle lies across it:
// its last line break is the last one in the window.
std::string AcrossTheWindow(std::string_view middle, std::string_view after) {
  std::string body;
  std::size_t cut = middle.rfind('\n') + 1;
  for (int i = 0; body.size() + Good(i).size() + cut <= JSONLineReader::kDefaultWindow; ++i) {
    body += Good(i);
  }
  // Spaces make up the rest, so that the window ends right after middle's
  // last line break.
  body.append(JSONLineReader::kDefaultWindow - body.size() - cut, ' ');
  body += middle;
  return body + std::string(after);
}

// The pieces that the table below cuts bodies into.
constexpr std::size_t kPiece = 61;

// Good lines, spaces, then value, whose last byte is the last of a piece of
// kPiece bytes; good lines after it.
std::string EndingWithAPiece(std::string_view value) {
  std::string body;
  for (int i = 0; i < 8; ++i) body += Good(i);
  body.append(kPiece - (body.size() + value.size()) % kPiece, ' ');
  body += value;
  for (int i = 8; i < 16; ++i) body += "\n" + Good(i);
  return body;
}

TEST(JSONLineReader, BatchesGiveWhatLineByLineReadingGives) {
  struct Case {
    std::string name, body;
    std::size_t max_value = JSONLineReader::kDefaultMaxValue;
    std::size_t stop = kNever;
    // What line-by-line reading ends with, where the row is about that.
    std::optional<std::string> error;
  };
  const std::string deep = std::string(1025, '[') + std::string(1025, ']');
  // 80 bytes: longer than a piece, so every piecewise reading cuts it.
  const std::string value80 = "{\"v\":\"" + std::string(72, 'x') + "\"}";
  const std::string too_long = "failed to decode JSON line: a value is longer than 79 bytes";
  const std::string cut = "failed to decode JSON line: unexpected EOF";
  const std::vector<Case> cases = {
      {"good lines", Around("")},
      {"a number beyond 64 bits", Around("{\"n\":123456789012345678901234567890}\n")},
      {"invalid UTF-8", Around("{\"s\":\"a\xff\xfe z\"}\n")},
      {"a lone surrogate escape", Around("[\"\\ud800\",\"\\udc00x\"]\n")},
      {"nesting deeper than simdjson reads", Around(deep + "\n")},
      {"a scalar and a string", Around("7\n\"s\"\n")},
      {"two values on one line", Around("{\"a\":1} [2]{\"b\":3}\n")},
      {"a value over two lines", Around("{\"a\":\n [1,\n 2]}\n")},
      {"CRLF, blank lines and indents", Around("\r\n  {\"a\":1} \t\r\n\r\n\t[2]\r\n\n")},
      {"a string that is not closed on its line", Around("[\"a]\n")},
      {"a syntax error", Around("{\"a\" 1}\n")},
      {"a stray byte after a value", Around("{\"a\":1}x\n")},
      {"a value that the body cuts", Around("") + "{\"a\":[1,"},
      {"a handler error in a batch", Around(""), JSONLineReader::kDefaultMaxValue, 5},
      {"a handler error after a refused line", Around("[1e999999]\n"),
       JSONLineReader::kDefaultMaxValue, 10},
      {"a line beyond the bound", Around("{\"v\":\"" + std::string(100, 'x') + "\"}\n"), 80},
      {"a value as long as the bound", Around(value80 + "\n"), 80, kNever, ""},
      {"a value one byte beyond the bound", Around(value80 + "\n"), 79, kNever, too_long},
      {"a value as long as the bound, ending with a piece", EndingWithAPiece(value80), 80, kNever,
       ""},
      {"a value one byte beyond the bound, ending with a piece", EndingWithAPiece(value80), 79,
       kNever, too_long},
      {"a string that the body cuts", Around("") + "\"abc", JSONLineReader::kDefaultMaxValue,
       kNever, cut},
      {"a string that the body cuts after a backslash", Around("") + "\"ab\\",
       JSONLineReader::kDefaultMaxValue, kNever, cut},
      {"values over many lines and a cut value, among blank lines", WindowCutRegression()},
      // A listing read through the default window: a value over many
      // lines that the window cuts, then lines up to a value that the body
      // cuts. A valid value is read whole; an invalid one (a comma missing)
      // leaves the body's end inside it, whatever follows its last line.
      {"a valid value over many lines across the window, a cut value after it",
       AcrossTheWindow("{\"data\":\n{\"key\":{\"name\":\"r9\"},\n\"state\":\"Ready\"}\n",
                       "}\n" + Good(10) + "{\"data\":{\"key\"")},
      {"an invalid value over many lines across the window, lines after it",
       AcrossTheWindow("{\"data\":\n{\"key\":{\"name\":\"r9\"},\"state\":\"Ready\"}\n{\n",
                       "}\n" + Good(10) + Good(11))},
  };
  // The whole body in one batch; batches of a few lines, which the cases'
  // lines cross; and the same in pieces that cut lines.
  const Way ways[] = {
      {JSONLineReader::kDefaultWindow, 0},
      {JSONLineReader::kDefaultWindow, kPiece},
      {150, 0},
      {150, kPiece},
      {64, 0},
  };
  for (const auto& c : cases) {
    Read want = ByLines(c.body, c.max_value, c.stop);
    if (c.error) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(want.error, *c.error);
    }
    for (Way way : ways) {
      SCOPED_TRACE(testing::Message()
                   << c.name << ", window " << way.window << ", pieces of " << way.piece);
      Read got = ByReader(c.body, way, c.max_value, c.stop);
      EXPECT_EQ(got.values, want.values);
      EXPECT_EQ(got.error, want.error);
      // A value that no piece cuts is a view into the body where it lies.
      if (way.piece == 0) {
        EXPECT_EQ(got.offsets, want.offsets);
      }
    }
  }
}

// Values read as Go's decoder reads them one after another: where each
// ends, which are handed on before an error, and the kind of the error. A
// byte that no JSON text can have where it stands fails at once, though the
// body is then cut (a control byte in a string, a line break among them; a
// bracket beyond 10,000 levels); a value that more bytes could complete is
// "unexpected EOF" at the body's end. The same whole, in pieces of a few
// sizes through a small window, and line by line.
TEST(JSONLineReader, ReadsValuesWhereGoEndsThem) {
  const std::string syntax = "failed to decode JSON line: invalid JSON: malformed text";
  const std::string number = "failed to decode JSON line: invalid JSON: a number is malformed";
  const std::string deep = "failed to decode JSON line: invalid JSON: nested too deeply";
  const std::string eof = "failed to decode JSON line: unexpected EOF";
  const std::string open(10000, '['), too_deep(10001, '[');
  struct Case {
    std::string body;
    std::vector<std::string> values;
    std::string error;  // empty: none
  };
  const std::vector<Case> cases = {
      {"\"\x01", {}, syntax},
      {"[1]\n\"ab\x01", {"[1]"}, syntax},
      {"{\"d\n", {}, syntax},
      {"{\"d\n\"}\n[2]\n", {}, syntax},
      {"[1]\n[\"a\t\n", {"[1]"}, syntax},
      {"\"\\q\"", {}, syntax},
      {"{\"d", {}, eof},
      {"[1]\n\"ab\\", {"[1]"}, eof},
      {"\"\\u00", {}, eof},
      {"[1]\nnul", {"[1]"}, eof},
      {"tr", {}, eof},
      {"-", {}, eof},
      {"1.", {}, eof},
      {"1e+", {}, eof},
      {"[1,", {}, eof},
      {"{\"a\":", {}, eof},
      {"nul ", {}, syntax},
      {"nul\n[1]\n", {}, syntax},
      {"-x", {}, number},
      {"[1 2", {}, syntax},
      {"12", {"12"}, ""},
      {"12x", {"12"}, syntax},
      {"0123", {"0", "123"}, ""},
      {"1.5.3", {"1.5"}, syntax},
      {"-0.5e+3e", {"-0.5e+3"}, syntax},
      {"truefalse null", {"true", "false", "null"}, ""},
      {"12\"a\"[3]{}", {"12", "\"a\"", "[3]", "{}"}, ""},
      {"{\"a\":1}]", {"{\"a\":1}"}, syntax},
      // Escapes that pieces cut, strings after them.
      {"{\"a\":\"x\\\\\",\"b\":[\"\\\"c\"],\"d\":\"e\\\"\"} [\"f\"]",
       {"{\"a\":\"x\\\\\",\"b\":[\"\\\"c\"],\"d\":\"e\\\"\"}", "[\"f\"]"},
       ""},
      // Strings longer than a word, on a line of two values.
      {"{\"m\":\"a text with \\\"quotes\\\" and a \\\\\"} [\"more text than a word\"]",
       {"{\"m\":\"a text with \\\"quotes\\\" and a \\\\\"}", "[\"more text than a word\"]"},
       ""},
      {"[]]\n", {"[]"}, syntax},
      {open, {}, eof},
      {too_deep, {}, deep},
      {"[1]\n" + too_deep + "\n\"cut", {"[1]"}, deep},
      {too_deep + std::string(10001, ']'), {}, deep},
  };
  const Way ways[] = {
      {JSONLineReader::kDefaultWindow, 0}, {16, 0}, {16, 1}, {16, 2}, {16, 3}, {16, 7}, {16, 64}};
  for (const auto& c : cases) {
    std::vector<std::string> want;
    json::Parser parser;
    for (const auto& v : c.values) want.push_back(v + " = " + parser.Parse(v).value().ToJson());
    // The line-by-line reading agrees.
    Read lines = ByLines(c.body, JSONLineReader::kDefaultMaxValue, kNever);
    EXPECT_EQ(lines.values, want) << c.body.substr(0, 40);
    EXPECT_EQ(lines.error, c.error) << c.body.substr(0, 40);
    for (Way way : ways) {
      SCOPED_TRACE(testing::Message() << c.body.substr(0, 40) << ", window " << way.window
                                      << ", pieces of " << way.piece);
      Read got = ByReader(c.body, way, JSONLineReader::kDefaultMaxValue, kNever);
      EXPECT_EQ(got.values, want);
      EXPECT_EQ(got.error, c.error);
    }
  }
}

// A byte that shows a value wrong fails the piece that brings it, as Go's
// decoder fails when it reads that byte: the reader neither waits for the
// value's end nor holds what follows. A value that is only open is held.
TEST(JSONLineReader, AWrongByteFailsThePieceThatBringsIt) {
  struct Case {
    std::string piece, error;  // error: empty for a value held
  } cases[] = {
      {"[1]\n{\"d\n{\"e\":", "invalid JSON: malformed text"},
      {"\"ab\x01"
       "cd",
       "invalid JSON: malformed text"},
      {"{\"message\":\"a longer text\n and more after it", "invalid JSON: malformed text"},
      {"[\"a longer text with \\\"quotes\\\" and \\\\\x1f", "invalid JSON: malformed text"},
      {"[\"\\x", "invalid JSON: malformed text"},
      {std::string(10001, '[') + "1,", "invalid JSON: nested too deeply"},
      {"[1]\nnul", ""},
      {"[1]\nnul ", "invalid JSON: malformed text"},
      {"-e", "invalid JSON: a number is malformed"},
      {"1e+", ""},
      {"1.5", ""},
      {"{\"d", ""},
      {"[\"a longer text with \\\"quotes\\\" and \\\\", ""},
      {std::string(10000, '['), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.piece.substr(0, 40));
    JSONLineReader reader(16);
    auto st =
        reader.Write(c.piece, [](std::string_view, const json::Value&) { return base::Status{}; });
    if (c.error.empty()) {
      EXPECT_TRUE(st.has_value());
      EXPECT_GT(reader.held(), 0u);
    } else {
      EXPECT_THAT(st, ErrorIs("failed to decode JSON line: " + c.error));
    }
  }
}

// Feeds body to write in pieces of size bytes (the last may be shorter).
template <class Write>
void InPieces(std::string_view body, std::size_t size, Write write) {
  for (std::size_t at = 0; at < body.size(); at += size) {
    if (!write(body.substr(at, std::min(size, body.size() - at)))) return;
  }
}

// A window smaller than most lines of the cases below.
constexpr std::size_t kWindow = 16;

TEST(JSONLineReader, ValuesCutByEveryPieceSize) {
  struct Case {
    std::string body;
    std::vector<std::string> values;
    std::string error;  // empty: success
  };
  const std::string longer(100, 'x');  // longer than the window
  for (const Case& c : {
           Case{"{\"a\":1}\r\n{\"b\":[2,3]}\r\n\r\n", {R"({"a":1})", R"({"b":[2,3]})"}, ""},
           Case{R"({"a":"\\"}{"b":"\"}{"}  "s\\\"t" 7 true)",
                {R"({"a":"\\"})", R"({"b":"\"}{"})", R"("s\\\"t")", "7", "true"},
                ""},
           Case{"{\"v\":\"" + longer + "\"}\n[1,\n 2]\n",
                {"{\"v\":\"" + longer + "\"}", "[1,\n 2]"},
                ""},
           Case{"12 345", {"12", "345"}, ""},
           // Lines of one value and of several, each cut at every byte.
           Case{"{\"a\":1} {\"b\":[2]}  \r\n3\n4 5\n{\"c\":\"\\n\"} \n",
                {R"({"a":1})", R"({"b":[2]})", "3", "4", "5", R"({"c":"\n"})"},
                ""},
           Case{"{\"a\":1}\n{\"b\":", {R"({"a":1})"}, "failed to decode JSON line: unexpected EOF"},
           Case{"{\"a\":1}\n\"open", {R"({"a":1})"}, "failed to decode JSON line: unexpected EOF"},
           Case{"{\"a\":1}\n{\"b\" 2}\n{}",
                {R"({"a":1})"},
                "failed to decode JSON line: invalid JSON"},
       }) {
    std::size_t longest = 0;
    for (const auto& v : c.values) longest = std::max(longest, v.size());
    for (std::size_t size = 1; size <= c.body.size(); ++size) {
      SCOPED_TRACE(testing::Message() << c.body << " in pieces of " << size);
      JSONLineReader reader(kWindow);
      std::vector<std::string> got;
      auto take = [&](std::string_view raw, const Value&) -> base::Status {
        got.emplace_back(raw);
        return {};
      };
      base::Status st;
      InPieces(c.body, size, [&](std::string_view piece) {
        st = reader.Write(piece, take);
        // Only the part of a value that a piece cuts is held.
        if (c.error.empty()) {
          EXPECT_LE(reader.held(), longest);
        }
        return st.has_value();
      });
      if (st) st = reader.Finish({}, take);
      EXPECT_EQ(got, c.values);
      if (c.error.empty()) {
        EXPECT_OK(st);
      } else {
        EXPECT_THAT(st, ErrorIs(::testing::StartsWith(c.error)));
      }
    }
  }
}

TEST(JSONLineReader, AValueBeyondTheBoundFailsWithoutHoldingIt) {
  JSONLineReader reader(kWindow, 64);
  auto none = [](std::string_view, const Value&) -> base::Status { return {}; };
  std::string value = "{\"v\":\"" + std::string(200, 'x') + "\"}";
  base::Status st;
  InPieces(value, 10, [&](std::string_view piece) {
    st = reader.Write(piece, none);
    EXPECT_LE(reader.held(), 64u);
    return st.has_value();
  });
  ASSERT_THAT(st, ErrorIs("failed to decode JSON line: a value is longer than 64 bytes"));
  // Whole, the same value fails the same way.
  auto whole = JSONLineReader(kWindow, 64).Finish(value, none);
  EXPECT_THAT(whole, ErrorIs(st.error().Text()));
}

}  // namespace
}  // namespace json
