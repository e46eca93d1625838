// Go-compatible JSON: the writer's escapes, floats and base64, the record
// codec's field and omit rules, the tolerant reader, and splitting values.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "json/codec.h"
#include "testing/status_matchers.h"

namespace json {
namespace {

// Gives the quoted form, surrounding quotes included, of one string through the appending writer,
// starting from an empty buffer.
std::string Quoted(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

TEST(JsonWriter, StringEscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", R"("ls\u2028ps\u2029")"},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.in), c.want) << c.in;

  // Plain text is scanned sixteen bytes at a time: each case again at every
  // place of two such blocks within longer plain text, and the same bytes
  // written in place and counted.
  const std::string plain = "abcdefghijklmnopqrstuvwxyz~ !#0123456789ABCD";
  // Each want here must begin and end with a quote, because the loop below strips exactly one
  // character from both ends before it sets the rest into longer text.
  std::vector<Case> alone = {{"<", R"("\u003c")"}, {">", R"("\u003e")"},
                             {"&", R"("\u0026")"}, {"\"", R"("\"")"},
                             {"\\", R"("\\")"},    {"\x1f", R"("\u001f")"},
                             {"\x7f", "\"\x7f\""}, {"\xc3\xa9", "\"\xc3\xa9\""}};
  alone.insert(alone.end(), std::begin(cases), std::end(cases));
  for (const auto& c : alone) {
    // Places 0 to 32 cover both sixteen-byte blocks and the first byte after them; 33 goes one
    // further. The plain text has 44 characters, so substr stays in range, though at 33 it yields
    // a tail of 11 characters rather than 12.
    for (std::size_t at = 0; at <= 33; ++at) {
      std::string in = plain.substr(0, at) + c.in + plain.substr(at, 12);
      std::string want = "\"" + plain.substr(0, at) + c.want.substr(1, c.want.size() - 2) +
                         plain.substr(at, 12) + "\"";
      EXPECT_EQ(Quoted(in), want) << c.in << " at " << at;
      // WriteQuoted gets only a pointer and cannot check the room behind it, so the buffer is
      // first made as large as MaxQuotedSize allows for this input length. The returned end
      // pointer then gives the length really written, and the string is cut to it.
      std::string raw(json::MaxQuotedSize(in.size()), '\0');
      raw.resize(json::WriteQuoted(raw.data(), in) - raw.data());
      EXPECT_EQ(raw, want) << c.in << " at " << at;
      // The count includes both quotes: "<" at place 0 followed by twelve plain characters gives 2
      // + 6 + 12 = 20. It must agree exactly with what is written, unlike the bound above.
      EXPECT_EQ(json::QuotedSize(in), want.size()) << c.in << " at " << at;
    }
  }
}

TEST(JsonWriter, FloatsInShortestGoForm) {
  // The rows stand on both sides of the two switches to exponent form: 1e20 is written out but
  // 1e21 is not, and 1e-6 is written out but 1e-7 is not. A positive exponent carries its plus
  // sign, a one-digit exponent gets no leading zero, and negative zero keeps its sign.
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {100, "100"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-10, "-2.5e-10"},
      {123456.789, "123456.789"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.Float(c.in);
    EXPECT_EQ(w.text(), c.want);
  }
  Writer w;
  // JSON has no text for NaN. Float returns nothing to check here; the failure is kept in the
  // writer, so a caller has to look at error() before using the text.
  w.Float(std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(w.error().has_value());
  EXPECT_EQ(w.error()->Text(), "json: unsupported value: NaN");
}

TEST(JsonWriter, BytesAsPaddedBase64) {
  // The lengths 0 to 4 cover every padding case: one byte left over gives two characters and "==",
  // two give three and "=", and three need none. The last row's high bits produce slashes, which
  // shows the standard alphabet rather than the URL one, and that the slash is not escaped in the
  // string.
  for (auto [in, want] : std::initializer_list<std::pair<std::string, std::string>>{
           {"", R"("")"},
           {"f", R"("Zg==")"},
           {"fo", R"("Zm8=")"},
           {"foo", R"("Zm9v")"},
           {"\xff\xfe\xfd\xfc", R"("//79/A==")"}}) {
    Writer w;
    w.Bytes(in);
    EXPECT_EQ(w.text(), want);
  }
}

TEST(JsonWriter, RawIsCompacted) {
  Writer w;
  w.BeginArray();
  // White space between tokens goes, a line break included, but the blank inside the string "x y"
  // is part of the value and stays.
  w.Raw("{ \"a\" : [1, 2],\n \"b\": \"x y\" }");
  // An empty raw text still has to fill its place in the array, so it becomes null; writing
  // nothing would leave two commas in a row.
  w.Raw("");
  // Compacting also escapes <, >, & and U+2028 inside strings, while escapes that are already
  // there, such as \" and \\, are copied and not escaped again.
  w.Raw("[\"<a&b>\", \"\\\"q\\\\\", \"ls\xe2\x80\xa8\"]");
  w.EndArray();
  EXPECT_EQ(w.text(),
            R"([{"a":[1,2],"b":"x y"},null,["\u003ca\u0026b\u003e","\"q\\","ls\u2028"]])");
}

// Used as an inlined member of Sample, so its message appears among the outer object's own keys
// and not under "msg".
struct Part {
  std::string Message;
};
// The argument is unnamed, so only its type counts: it selects the field list that belongs to
// Part. The other record types below follow the same pattern.
constexpr auto JsonFields(const Part*) {
  return std::tuple{Field("message", &Part::Message, kOmitEmpty)};
}

// The name has no omit rule and the count has one, so a default Inner encodes as {"name":""} and
// not as an empty object.
struct Inner {
  std::string Name;
  std::int64_t Count = 0;
};
constexpr auto JsonFields(const Inner*) {
  return std::tuple{Field("name", &Inner::Name), Field("count", &Inner::Count, kOmitEmpty)};
}

// Together the members cover the shapes the tests need: an inlined and a nested record, two names
// that differ only in case, optionals, containers, bytes, raw JSON and a double. A new member with
// no omit rule would change the expected texts of the encoding test.
struct Sample {
  Part msg;
  std::string Name;
  std::string name;  // an exact match wins over a case-insensitive one
  bool Flag = false;
  Inner Nested;
  // The optional separates an absent list, written as null, from a present but empty one, written
  // as [].
  std::optional<std::vector<std::string>> List;
  std::vector<std::int32_t> Numbers;
  std::map<std::string, std::string> Labels;
  std::optional<bool> Maybe;
  Bytes Data;
  RawJson Raw;
  double Ratio = 0;
};
// The order in this tuple is the order of the encoded members. It also matters when decoding: Name
// stands before name, and a key that matches both only by folding goes to Name.
constexpr auto JsonFields(const Sample*) {
  return std::tuple{
      Field("msg", &Sample::msg, kInline),
      Field("Name", &Sample::Name, kOmitEmpty),
      Field("name", &Sample::name, kOmitEmpty),
      Field("flag", &Sample::Flag, kOmitEmpty),
      Field("nested", &Sample::Nested, kOmitEmpty),
      Field("list", &Sample::List),
      Field("numbers", &Sample::Numbers, kOmitEmpty),
      Field("labels", &Sample::Labels, kOmitEmpty),
      Field("maybe", &Sample::Maybe, kOmitEmpty),
      Field("data", &Sample::Data, kOmitEmpty),
      Field("raw", &Sample::Raw, kOmitEmpty),
      Field("ratio", &Sample::Ratio),
  };
}

TEST(JsonCodec, EncodesInFieldOrderWithGoOmitRules) {
  Sample empty;
  // Three members survive in an empty record: list and ratio have no omit rule, and nested is
  // written despite its rule, because as in Go a struct never counts as empty.
  EXPECT_EQ(Marshal(empty).value(), R"({"nested":{"name":""},"list":null,"ratio":0})");

  // The values are chosen to sit at the edge of the omit rules: a present false in an optional is
  // written although a plain false is left out, and a present empty list gives []. Name stays
  // empty and is the one member left out. The labels go in as b, a and come out sorted, since
  // std::map orders its keys.
  Sample full;
  full.msg.Message = "progress";
  full.name = "n";
  full.Flag = true;
  full.List = std::vector<std::string>{};
  full.Numbers = {1, -2};
  full.Labels = {{"b", "2"}, {"a", "1"}};
  full.Maybe = false;
  full.Data.data = "hi";
  full.Raw.text = "{\"k\": 1}";
  full.Ratio = 0.25;
  EXPECT_EQ(Marshal(full).value(),
            R"({"message":"progress","name":"n","flag":true,"nested":{"name":""},"list":[],)"
            R"("numbers":[1,-2],"labels":{"a":"1","b":"2"},"maybe":false,"data":"aGk=",)"
            R"("raw":{"k":1},"ratio":0.25})");
}

TEST(JsonCodec, DecodesWithGoMatchingRules) {
  Sample s;
  // Of the two similar keys, "name" matches a member exactly, while "NAME" matches none exactly
  // and folds to both, so it lands in Name. "MESSAGE" reaches through the inlined Part, and
  // "unknown" is passed over with everything nested in it.
  ASSERT_TRUE(
      Unmarshal(R"({"MESSAGE":"m","name":"exact","NAME":"folded","Nested":{"NAME":"x","count":3},)"
                R"("unknown":{"deep":[1,2,{"x":null}]},"list":["a"],"labels":{"k":"v"},)"
                R"("maybe":true,"data":"aGk=","raw":[1, 2],"ratio":1,"NUMBER\u017f":[1,-2]})",
                s)
          .has_value());
  EXPECT_EQ(s.msg.Message, "m");
  EXPECT_EQ(s.name, "exact");
  EXPECT_EQ(s.Name, "folded");
  EXPECT_EQ(s.Nested.Name, "x");
  EXPECT_EQ(s.Nested.Count, 3);
  EXPECT_EQ(s.List, std::vector<std::string>{"a"});
  // U+017F folds to s: a key of other bytes than any name's still matches.
  EXPECT_EQ(s.Numbers, (std::vector<std::int32_t>{1, -2}));
  EXPECT_EQ(s.Labels.at("k"), "v");
  EXPECT_EQ(s.Maybe, true);
  EXPECT_EQ(s.Data.data, "hi");
  // The input has a blank after the comma: a raw member is stored compacted, not byte for byte.
  EXPECT_EQ(s.Raw.text, "[1,2]");
  EXPECT_EQ(s.Ratio, 1);
}

// The names hold the letters i, s and k, which the special runes in the cases resemble or fold to.
// The integer member sits among strings so that a key matched to the wrong one fails by its kind
// as well as by its value.
struct Folded {
  std::string image, state, kind;
  std::int64_t is = 0;
};
constexpr auto JsonFields(const Folded*) {
  return std::tuple{Field("image", &Folded::image), Field("state", &Folded::state),
                    Field("kind", &Folded::kind), Field("is", &Folded::is)};
}

// A key names a member exactly, or else by Go's folding: ASCII letters in
// either case, the long s as s and the Kelvin sign as k; no other rune
// beyond ASCII folds to an ASCII letter, so a key with one names no member
// and is passed over, whatever its value.
TEST(JsonCodec, KeysMatchMembersAsGoFoldsThem) {
  struct Case {
    std::string key, member;  // member: "" for none
  } cases[] = {
      {"image", "image"},
      {"IMAGE", "image"},
      {"iMaGe", "image"},
      {"\xc4\xb1mage", ""},         // U+0131 dotless i
      {"\xc4\xb1MAGE", ""},         //
      {"\xc4\xb0MAGE", ""},         // U+0130 capital I with a dot
      {"\xc4\xb0mage", ""},         //
      {"\xc5\xbftate", "state"},    // U+017F long s
      {"\xc5\xbfTATE", "state"},    //
      {"\xc5\xbft\xc4\xb1te", ""},  //
      {"\xe2\x84\xaaind", "kind"},  // U+212A Kelvin sign
      {"\xe2\x84\xaaIND", "kind"},  //
      {"k\xc4\xb1nd", ""},          //
      {"\xc4\xb1\xc5\xbf", ""},     // both runes beyond ASCII
      {"I\xc5\xbf", "is"},          //
      {"\xc4\xb0S", ""},            //
      {"imag\xc3\xa9", ""},         // e with an accent
      {"\xef\xbd\x89mage", ""},     // fullwidth i
      {"imag\xff", ""},             // not UTF-8
      {"\u0131mage", ""},           // escaped
      {"\u017ftate", "state"},      //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A number where the members take a text, but for the member "is": a
    // key that names a member of the other kind fails the record.
    const std::string value = c.member == "is" ? "5" : "\"v\"";
    Folded f;
    auto st = Unmarshal("{\"" + c.key + "\":" + value + "}", f);
    ASSERT_OK(st);
    // Each member is checked, not just the expected one: a long s before "tate" must set state to
    // "v" and leave image and kind empty and is at 0. With no member named, all four keep their
    // defaults.
    EXPECT_EQ(f.image, c.member == "image" ? "v" : "");
    EXPECT_EQ(f.state, c.member == "state" ? "v" : "");
    EXPECT_EQ(f.kind, c.member == "kind" ? "v" : "");
    EXPECT_EQ(f.is, c.member == "is" ? 5 : 0);
    // A key that names no member leaves a value of any kind unread.
    if (c.member.empty()) {
      // None of these values fits a string member, so a key taken for one would fail the record.
      // The object goes further: its inner key "image" does name a member, but it must not be
      // looked at once the outer key is passed over.
      for (std::string_view other : {"5", "[1]", "{\"image\":1}", "true"}) {
        Folded g;
        EXPECT_OK(Unmarshal("{\"" + c.key + "\":" + std::string(other) + "}", g)) << other;
      }
    }
  }
}

TEST(JsonCodec, WrongTypeKeepsTheRestAndReportsTheField) {
  Sample s;
  // Two members have the wrong type, list and nested.count. The error names list, the first in the
  // text, although nested comes first in the field list. The flag stands after the failed list and
  // is still filled, so reading goes on past the error.
  auto st =
      Unmarshal(R"({"name":"kept","list":"not a list","flag":true,"nested":{"count":"x"}})", s);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "json: cannot unmarshal string into field list of type array");
  EXPECT_EQ(s.name, "kept");
  EXPECT_TRUE(s.Flag);
  EXPECT_FALSE(s.List.has_value());
}

TEST(JsonCodec, NullLeavesAbsentAndSyntaxErrorFillsNothing) {
  Sample s;
  // Both optionals start with values, so the test shows that null clears them and does not merely
  // leave them alone. For the plain string, null is accepted without an error.
  s.List = std::vector<std::string>{"x"};
  s.Maybe = true;
  ASSERT_TRUE(Unmarshal(R"({"list":null,"maybe":null,"name":null})", s).has_value());
  EXPECT_FALSE(s.List.has_value());
  EXPECT_FALSE(s.Maybe.has_value());

  // In the four rows that contain a name, it stands before the mistake. It must still be empty
  // afterwards, so the whole text is checked before the first member is filled. The last row has
  // its mistake inside an unknown member, which is checked too.
  for (std::string_view bad : {R"({"name":"x",})", R"({"name":"x"} trailing)", "", "  ",
                               R"({"name":"x")", R"({"name":"x","u":[1 2]})"}) {
    Sample t;
    EXPECT_FALSE(Unmarshal(bad, t).has_value()) << bad;
    EXPECT_EQ(t.name, "") << bad;
  }
}

TEST(JsonCodec, IntegersMustFit) {
  // 2147483647 is the largest 32-bit signed integer and one more must fail rather than wrap. 1e2
  // equals 100 but is refused, since as in Go an integer member takes no exponent or fraction.
  struct Case {
    std::string json;
    bool ok;
  } cases[] = {{R"({"numbers":[2147483647]})", true},
               {R"({"numbers":[2147483648]})", false},
               {R"({"numbers":[1.5]})", false},
               {R"({"numbers":[1e2]})", false}};
  for (const auto& c : cases) {
    Sample s;
    EXPECT_EQ(Unmarshal(c.json, s).has_value(), c.ok) << c.json;
  }
}

TEST(JsonCodec, HostileInputFailsCleanly) {
  Sample s;
  // Deep enough to exhaust the stack if nesting were followed without a limit; the brackets are
  // never closed either.
  std::string deep(100000, '[');
  EXPECT_FALSE(Unmarshal(deep, s).has_value());
  // Closed properly, so only its depth can make it fail: 10,001 arrays plus the object around them
  // exceed 10,000 levels. The limit holds for a raw member too, although its content is not
  // decoded into fields.
  std::string too_deep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_FALSE(Unmarshal(R"({"raw":)" + too_deep + "}", s).has_value());
  // 1e999 lies beyond the largest double and must not turn into infinity. In the next text the
  // blank and the exclamation mark are outside the base64 alphabet.
  EXPECT_FALSE(Unmarshal(R"({"ratio":1e999})", s).has_value());
  EXPECT_FALSE(Unmarshal(R"({"data":"not base64!"})", s).has_value());
}

// Valid JSON that simdjson refuses is read as Go reads it: numbers beyond 64
// bits or the double range where nothing must hold them, lone surrogates and
// invalid UTF-8 as U+FFFD, nesting up to 10,000 levels.
TEST(JsonCodec, ReadsValidTextsThatSimdjsonRefuses) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Half the allowed depth, yet more than simdjson's default limit of 1,024 levels.
  const std::string nest = std::string(5000, '[') + std::string(5000, ']');
  // 10,000 levels with the object around it.
  const std::string deepest = std::string(9999, '[') + std::string(9999, ']');
  // An omitted name or raw is expected to be empty. In the row with two high surrogates before a
  // low one, the first stands alone and becomes U+FFFD, and the other two pair up as U+10000. The
  // literal holding a, 0xff and b is split because b is a hex digit and would otherwise be read
  // into the escape.
  struct Case {
    std::string json, name, raw;
  } cases[] = {
      {.json = R"({"name":"a","u":1e400})", .name = "a"},
      {.json = R"({"name":"a","u":-1E+400,"v":[123456789012345678901234567890]})", .name = "a"},
      {.json = R"({"name":"a","u":{"x":-18446744073709551616}})", .name = "a"},
      {.json = R"({"name":"\ud800"})", .name = fffd},
      {.json = R"({"name":"x\udc00y"})", .name = "x" + fffd + "y"},
      {.json = R"({"name":"\ud800\u0041"})", .name = fffd + "A"},
      {.json = R"({"name":"\udc00\ud800"})", .name = fffd + fffd},
      {.json = R"({"name":"\ud800\ud800\udc00"})", .name = fffd + "\xF0\x90\x80\x80"},
      {.json = R"({"name":"\ud83d\ude00\ud800\n\"\\\/\t"})",
       .name = "\xF0\x9F\x98\x80" + fffd + "\n\"\\/\t"},
      {.json = "{\"name\":\"a\xff"
               "b\"}",
       .name = "a" + fffd + "b"},
      {.json = "{\"name\":\"\xe2\x82\"}", .name = fffd + fffd},  // a cut sequence: one per byte
      {.json = "{\"name\":\"\xed\xa0\x80\"}", .name = fffd + fffd + fffd},  // an encoded surrogate
      {.json = "{\"name\":\"\xc0\x80 caf\xc3\xa9\"}", .name = fffd + fffd + " caf\xC3\xA9"},
      {.json = "{\"na\\u006de\":\"k\",\"\xff\":1}", .name = "k"},
      {.json = R"({"name":"d","u":)" + nest + "}", .name = "d"},
      {.json = R"({"name":"d","u":)" + deepest + "}", .name = "d"},
      {.json = R"({"raw": { "big" : 1e400, "s" : "\ud800 x" , "n":[ 1 , 2 ] }})",
       .raw = R"({"big":1e400,"s":"\ud800 x","n":[1,2]})"},
      {.json = "{\"raw\":[\"\xff\"], \"name\":\"r\"}", .name = "r", .raw = "[\"\xff\"]"},
      {.json = R"({"raw":)" + nest + "}", .raw = nest},
  };
  for (const auto& c : cases) {
    // Some texts run to thousands of brackets, so the trace shows just their beginning.
    SCOPED_TRACE(c.json.substr(0, 80));
    Sample s;
    auto st = Unmarshal(c.json, s);
    ASSERT_OK(st);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.Raw.text, c.raw);
  }
}

// A number that must fit a field still fails, with the text as written, and
// the other members are still taken.
TEST(JsonCodec, NumbersBeyondTheirFieldFail) {
  // In each row the name comes after the bad number, so it is filled only if reading goes on past
  // the failure. The surrogate in the last row makes simdjson refuse the text, so the tolerant
  // reader has to report the same kind of error.
  struct Case {
    std::string json, error;
  } cases[] = {
      {R"({"numbers":[1e400],"name":"n"})",
       "json: cannot unmarshal number 1e400 into an integer field"},
      {R"({"nested":{"count":123456789012345678901234567890},"name":"n"})",
       "json: cannot unmarshal number 123456789012345678901234567890 into an integer field"},
      {R"({"nested":{"count":-9223372036854775809},"name":"n"})",
       "json: cannot unmarshal number -9223372036854775809 into an integer field"},
      {R"({"ratio":1e400,"name":"n"})", "json: cannot unmarshal number 1e400 into a float field"},
      {R"({"ratio":-1.5e309,"name":"n","s":"\ud800"})",
       "json: cannot unmarshal number -1.5e309 into a float field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Sample s;
    // A value other than the default, so that a failed number which stored zero or infinity would
    // show.
    s.Ratio = 7;
    auto st = Unmarshal(c.json, s);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), c.error);
    EXPECT_EQ(s.name, "n");
    EXPECT_EQ(s.Ratio, 7);
    EXPECT_EQ(s.Nested.Count, 0);
  }

  // Within range, as Go reads them: an integer beyond 64 bits as the nearest
  // double, and one too small for a double as zero.
  struct Fits {
    std::string json;
    double ratio;
  } fits[] = {
      {R"({"ratio":123456789012345678901234567890})", 1.2345678901234568e29},
      {R"({"ratio":1e-400,"s":"\ud800"})", 0},
      {R"({"ratio":-4.9e-324,"s":"\ud800"})", -4.9e-324},
      {R"({"ratio":1.7976931348623157e308,"s":"\ud800"})", 1.7976931348623157e308},
  };
  // The ends of the double range must come out exactly, as EXPECT_EQ allows no tolerance:
  // -4.9e-324 is the smallest magnitude a double has and 1.7976931348623157e308 the largest.
  // 1e-400 becomes zero without an error, unlike 1e400 above.
  for (const auto& c : fits) {
    Sample s;
    auto st = Unmarshal(c.json, s);
    ASSERT_OK(st) << c.json;
    EXPECT_EQ(s.Ratio, c.ratio) << c.json;
  }
}

TEST(JsonReader, ErrorsOfTextsThatAreNotJson) {
  struct Case {
    std::string json, error;
  } cases[] = {
      {std::string(10001, '[') + std::string(10001, ']'), "invalid JSON: nested too deeply"},
      {R"({"a":)" + std::string(10000, '[') + "}", "invalid JSON: nested too deeply"},
      {R"({"a":1e400,})", "invalid JSON: malformed text"},
      {R"([1e400)", "unexpected end of JSON input"},
      {R"(1e400 x)", "invalid JSON: malformed text"},
      {R"(1e400 2)", "invalid JSON: malformed text"},
      {R"(["\ud800",01])", "invalid JSON: malformed text"},
      {R"(["\ud800",1.])", "invalid JSON: a number is malformed"},
      {R"(["\ud800",-])", "invalid JSON: a number is malformed"},
      {R"(["\ud800",1e+])", "invalid JSON: a number is malformed"},
      {R"(["\ud800",.5])", "invalid JSON: malformed text"},
      {R"(["\ud800",+1])", "invalid JSON: malformed text"},
      {R"(["\ud800",tru])", "invalid JSON: malformed text"},
      {R"(["\ud800",nul])", "invalid JSON: malformed text"},
      {R"(["\ud80"])", "invalid JSON: malformed text"},
      {R"(["\ud800\x"])", "invalid JSON: malformed text"},
      {R"(["\ud800\)", "unexpected end of JSON input"},
      {"[\"\xff", "unexpected end of JSON input"},
      {"[\"\xff\x01\"]", "invalid JSON: malformed text"},
      {"[\"\xff\"]\xff", "invalid JSON: malformed text"},
      {"\xff", "invalid JSON: malformed text"},
      {R"({"\ud800" 1})", "invalid JSON: malformed text"},
      {R"({"\ud800":1,)", "unexpected end of JSON input"},
      {R"({1e400:1})", "invalid JSON: malformed text"},
      {R"([1e400,])", "invalid JSON: malformed text"},
      {R"([1e400}])", "invalid JSON: malformed text"},
      {" \n", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 40));
    Parser parser;
    auto parsed = parser.Parse(c.json);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().Text(), c.error);
  }
}

// A text cut inside a value is "unexpected end of JSON input", as Go's
// decoder has it, but only where every byte up to the end could start a
// JSON text: a byte that none can have where it stands (a control byte in a
// string, a line break among them; a wrong letter, digit or escape) is a
// syntax error, and a bracket beyond 10,000 levels is too deep, though the
// text ends after it.
TEST(JsonReader, ACutTextEndsUnexpectedlyOnlyWhereNothingBeforeIsWrong) {
  const std::string end = "unexpected end of JSON input";
  const std::string syntax = "invalid JSON: malformed text";
  const std::string number = "invalid JSON: a number is malformed";
  const std::string deep = "invalid JSON: nested too deeply";
  struct Case {
    std::string json, error;
  } cases[] = {
      {"\"\x01", syntax},
      {"\"ab\x1f"
       "cd",
       syntax},
      {"{\"d\n", syntax},
      {"{\"d\t", syntax},
      {"[\"\xff\n", syntax},
      {"{\"d", end},
      {"\"ab\\", end},
      {"\"\\x", syntax},
      {"\"\\u12", end},
      {"\"\\u12x", syntax},
      {"\"\\ud800\\u", end},
      {"n", end},
      {"nul", end},
      {"nux", syntax},
      {"tr", end},
      {"fals", end},
      {"falsy", syntax},
      {"[nul", end},
      {"[nul ", syntax},
      {"-", end},
      {"-x", number},
      {"[-", end},
      {"1.", end},
      {"1.e", number},
      {"1e", end},
      {"1E+", end},
      {"1e+x", number},
      {"{", end},
      {"[", end},
      {"[1,", end},
      {"[1 2", syntax},
      {"[1,]", syntax},
      {"{\"a\"", end},
      {"{\"a\" 1", syntax},
      {"{\"a\":", end},
      {"{\"a\":1", end},
      {"{\"a\":1,", end},
      {"{,", syntax},
      {"{\"a\":1e400,\"b\":[\"\\ud800\",", end},
      {std::string(10000, '['), end},
      {std::string(10001, '['), deep},
      {"{\"a\":" + std::string(10000, '[') + "1,", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 40));
    Parser parser;
    auto parsed = parser.Parse(c.json);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().Text(), c.error);
    // Callers can tell a cut text from a wrong one by the error's identity, without comparing
    // messages. It must hold for the cut rows and for no others.
    EXPECT_EQ(base::Is(parsed.error(), ErrUnexpectedEnd()), c.error == end);
  }
}

// A canonical description of a parsed value, for comparing the two readers.
std::string Describe(const Value& v) {
  // The kind is settled first because each accessor asserts its own kind; calling one outside its
  // case would abort in a build with assertions.
  switch (v.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return v.GetBool() ? "true" : "false";
    case Kind::kString:
      return "s:" + std::string(v.GetString());
    case Kind::kNumber: {
      // Both integer readings may be empty, shown as "-". For 9223372036854775808, one beyond the
      // signed range, the signed part is "-" and the unsigned part holds the number. The text is
      // included as well, since to_string prints a double with only six decimals.
      auto i = v.GetInt64();
      auto u = v.GetUint64();
      return "n:" + v.NumberText() + "/" + (i ? std::to_string(*i) : "-") + "/" +
             (u ? std::to_string(*u) : "-") + "/" + std::to_string(v.GetDouble());
    }
    case Kind::kArray: {
      // The count goes in front of the elements, so a reader whose ElementCount disagrees with its
      // own walk is caught.
      std::string out = "[" + std::to_string(v.ElementCount());
      v.ForEachElement([&](const Value& item) { out += " " + Describe(item); });
      return out + "]";
    }
    case Kind::kObject: {
      std::string out = "{";
      // Members are written in the order they are visited and repeated keys are kept, so readers
      // that differ in either give different descriptions.
      v.ForEachMember([&](std::string_view key, const Value& item) {
        out += " " + std::string(key) + "=" + Describe(item);
      });
      return out + "}";
    }
  }
  return "?";
}

TEST(JsonReader, TolerantReaderAgreesWithSimdjson) {
  for (std::string_view json : {"null",
                                "true",
                                " false ",
                                "0",
                                "-0",
                                "-0.0",
                                "1E2",
                                "1.50",
                                "0.1e-2",
                                "1e-400",
                                "-9223372036854775808",
                                "9223372036854775807",
                                "9223372036854775808",
                                "18446744073709551615",
                                "1234567890123456789012345678901234567890.5",
                                R"("")",
                                R"("a\u0000b\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t")",
                                "\"caf\xc3\xa9\"",
                                "[]",
                                "{}",
                                "[[],{},[[1]]]",
                                R"({"a":{"b":[1,"x",null,true,{"c":-2.5}]},"a":2,"":{}})",
                                "\t{ \"k\" :\r\n [ 1 , 2 ] }\n"}) {
    SCOPED_TRACE(json);
    // Each value has a parser of its own, so no comparison depends on what a second parse does to
    // an earlier value.
    Parser fast, tolerant;
    auto a = fast.Parse(json);
    auto b = tolerant.ParseTolerant(json);
    ASSERT_OK(a);
    ASSERT_OK(b);
    EXPECT_EQ(Describe(*a), Describe(*b));
    // What the tolerant reader compacts reads back the same.
    Parser again;
    auto c = again.Parse(b->ToJson());
    ASSERT_OK(c);
    EXPECT_EQ(Describe(*c), Describe(*a));
  }
}

// Every value's JSON, depth first, each after its members or elements.
void AllJson(const Value& v, std::vector<std::string>& out) {
  // Scalars skip both branches and add only themselves. A key gets no entry of its own; it shows
  // only in the text of the object that holds it.
  if (v.kind() == Kind::kObject) {
    v.ForEachMember([&](std::string_view, const Value& item) { AllJson(item, out); });
  } else if (v.kind() == Kind::kArray) {
    v.ForEachElement([&](const Value& item) { AllJson(item, out); });
  }
  out.push_back(v.ToJson());
}

// A raw value keeps its text as written (Go's json.RawMessage): escapes and
// numbers stay, only the white space between tokens goes; simdjson's values
// give what the tolerant reader's give, in a line of a batch too.
TEST(JsonReader, AValuesJsonIsItsTextAsWritten) {
  const std::string json =
      "[1, -2.5E3 ,\"x\\\"y\\u0041\",{\"k\" : [true,null, {}],\"\\u006b\":0.10},\n"
      " {\"t\":{\"\\u0041\" : [1 , 2e0 ], \"s\":\"\\/\"}} , [[[]]] ]";
  Parser fast, tolerant;
  auto a = fast.Parse(json);
  auto b = tolerant.ParseTolerant(json);
  ASSERT_OK(a);
  ASSERT_OK(b);
  std::vector<std::string> want, got;
  AllJson(*b, want);
  AllJson(*a, got);
  EXPECT_EQ(got, want);
  // Comparing the two readers would not show a mistake they share, so two expected texts are also
  // spelled out.
  EXPECT_THAT(got, testing::Contains(R"({"\u0041":[1,2e0],"s":"\/"})"));
  EXPECT_THAT(got, testing::Contains("-2.5E3"));

  // The short line in front makes the value start inside the batch and not at its beginning, and
  // the value itself runs over two lines.
  std::string lines = "[0]\n" + json + "\n";
  std::vector<std::string> batch;
  Parser batched;
  batched.ParseLines(lines, 0, [&](std::string_view, const Value& v) {
    // Tells the two apart by size: [0] has one element and is skipped, the tested array has six.
    // Returning true asks for the next value.
    if (v.ElementCount() > 1) AllJson(v, batch);
    return true;
  });
  EXPECT_EQ(batch, want);
}

TEST(ValueSplitter, ConcatenatedValues) {
  // Values need no separator where their ends are plain, as between } and {; blank lines and
  // blanks between them belong to no value.
  ValueSplitter split("{\"a\":1}{\"b\":2}\n\n  [3] \"s\" 4 null");
  std::vector<std::string> got;
  for (;;) {
    auto next = split.Next();
    ASSERT_OK(next);
    // The result has two layers: a failure is caught by the assertion before, and an empty
    // optional marks the normal end of the body.
    if (!*next) break;
    got.emplace_back(**next);
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{R"({"a":1})", R"({"b":2})", "[3]", R"("s")", "4", "null"}));

  // One value over several lines, and lines with trailing white space.
  ValueSplitter lines("{\"a\":\n [1,\n 2]}\r\n{\"b\":\"x\"}  \n12\n3");
  got.clear();
  for (;;) {
    auto next = lines.Next();
    ASSERT_OK(next);
    if (!*next) break;
    got.emplace_back(**next);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"{\"a\":\n [1,\n 2]}", R"({"b":"x"})", "12", "3"}));
}

TEST(ValueSplitter, ValuesThatOnlyTheTolerantReaderTakes) {
  // 2,000 levels are too many for simdjson's default limit but well within the 10,000 allowed.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  const std::string body =
      "{\"a\":1e400}\n{\"b\":\"\\ud800\"}{\"c\":\"\xff\"} 123456789012345678901234567890\n" + deep +
      "\n[\n\"\xfe\"]";
  ValueSplitter split(body);
  std::vector<std::string> got;
  std::vector<Kind> kinds;
  for (;;) {
    auto next = split.NextParsed();
    ASSERT_OK(next);
    if (!*next) break;
    // The raw text keeps invalid bytes such as 0xff unreplaced. It is copied, and the kind is
    // taken, before the next call moves the splitter on.
    got.emplace_back((*next)->raw);
    kinds.push_back((*next)->value.kind());
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{R"({"a":1e400})", R"({"b":"\ud800"})", "{\"c\":\"\xff\"}",
                                      "123456789012345678901234567890", deep, "[\n\"\xfe\"]"}));
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kObject, Kind::kObject, Kind::kObject, Kind::kNumber,
                                      Kind::kArray, Kind::kArray}));
}

TEST(ValueSplitter, SyntaxErrorAndTruncation) {
  // A mistake in a later value must not hold back the good one before it. The second call then
  // fails with something other than the end-of-body error, since the text is wrong and not cut.
  ValueSplitter bad("{\"a\":1}\n{\"a\" 1}");
  ASSERT_TRUE(bad.Next().value().has_value());
  auto err = bad.Next();
  ASSERT_FALSE(err.has_value());
  EXPECT_NE(err.error().Text(), "unexpected EOF");

  // The body stops inside a string, which more bytes could complete, so the splitter reports
  // "unexpected EOF" where Parser says "unexpected end of JSON input".
  ValueSplitter cut("{\"a\":1}\n{\"a\":\"xy");
  ASSERT_TRUE(cut.Next().value().has_value());
  auto end = cut.Next();
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().Text(), "unexpected EOF");
}

}  // namespace
}  // namespace json
