// The two stream decoders on bodies of every accepted shape, and the same
// bodies streamed: cut into pieces of every size through a small window, over
// real libcurl in reads of its smallest size, and started over by a retry.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/context.h"
#include "http/retry.h"
#include "json/lines.h"
#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/internal/stream.h"
#include "test_server.h"
#include "testing/status_matchers.h"

namespace tarnvelo::v2 {
namespace {

using namespace std::chrono_literals;
using http::testing::TestServer;
using http::testing::WithLogin;

http::Response Answer(std::string body, int status = 200) {
  return http::Response{.StatusCode = status, .Body = std::move(body)};
}

std::vector<std::string> Names(const auto& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.Key.Name);
  return names;
}

// The decoders read only the response they are given.
const Client& TheClient() {
  static const Client c = NewClientWithCredentials("http://127.0.0.1", "u", "p");
  return c;
}

TEST(ParseStreamingResponse, AcceptedBodies) {
  struct Case {
    std::string body;
    std::vector<std::string> names;
  };
  for (const Case& c : {
           Case{"", {}},
           Case{"[]", {}},
           Case{" null ", {}},
           Case{R"([{"key":{"name":"a"}},{"key":{"name":"b"},"deployment":"kubernetes"}])",
                {"a", "b"}},
           Case{
               "{\"data\":{\"key\":{\"name\":\"a\"}}}\n\n\n{\"data\":{\"key\":{\"name\":\"b\"}}}\n",
               {"a", "b"}},
           Case{R"({"data":{"key":{"name":"a"}}}{"data":{"key":{"name":"b"}}})", {"a", "b"}},
           Case{"{}", {""}},
           Case{"{\"DATA\":{\"Key\":{\"NAME\":\"a\"}},\"extra\":[1,2]}", {"a"}},
       }) {
    SCOPED_TRACE(c.body);
    auto apps = TheClient().parseStreamingResponse(Answer(c.body));
    ASSERT_OK(apps);
    EXPECT_EQ(Names(*apps), c.names);
  }
}

TEST(ParseStreamingResponse, FailingBodies) {
  auto msg = TheClient().parseStreamingResponse(
      Answer("{\"data\":{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"message\":\"x\"}}\n{\"data\":{"
             "\"message\":\"y\"}}",
             201));
  ASSERT_FALSE(msg.has_value());
  const APIError* api = base::As<APIError>(msg.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(msg.error().Text(), R"(API error: {"status_code":201,"messages":["x","y"]})");

  auto cut = TheClient().parseStreamingResponse(Answer("{\"data\":{}}\n{\"data\":{\"key\":"));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().Text(), "failed to decode JSON line: unexpected EOF");

  auto wrong = TheClient().parseStreamingResponse(Answer(R"({"data":{"key":"o"}})"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_THAT(wrong.error().Text(), ::testing::StartsWith("json: cannot unmarshal string"));

  auto unread = Answer("{\"data\":{}}");
  unread.BodyError = base::Error("unexpected EOF");
  auto read = TheClient().parseStreamingResponse(unread);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Text(), "failed to read response body: unexpected EOF");
}

TEST(ParseStreamingAppInstanceResponse, ProgressResultsAndMarkers) {
  struct Case {
    std::string body;
    std::vector<std::string> names;
    std::string error;  // empty: success
  };
  const std::string creating = "{\"data\":{\"message\":\"Creating\"}}\n";
  for (const Case& c : {
           Case{"", {}, ""},
           Case{R"([{"key":{"name":"a"}}])", {"a"}, ""},
           Case{creating + "{\"data\":{\"message\":\"Ready\"}}\n", {}, ""},
           Case{creating + "{\"data\":{\"key\":{\"name\":\"a\"}}}" +
                    "{\"result\":{\"message\":\"ok\",\"code\":200}}",
                {"a"},
                ""},
           Case{creating + "{\"data\":{\"message\":\"CreateError\"}}\n{\"data\":{\"key\":{\"name\":"
                           "\"a\"}}}",
                {},
                R"(API error: {"status_code":200,"messages":["Creating","CreateError"]})"},
           Case{"{\"data\":{\"message\":\"UpdateError\"}}",
                {},
                R"(API error: {"status_code":200,"messages":["UpdateError"]})"},
           Case{"{\"data\":{\"message\":\"createerror\"}}", {}, ""},
           Case{creating + "{\"result\":{\"message\":\"failed\",\"code\":500}}",
                {},
                R"(API error: {"status_code":500,"code":"500","messages":["failed","Creating"]})"},
           Case{"{\"result\":{\"message\":\"first\",\"code\":400}}\n{\"result\":{\"message\":"
                "\"second\",\"code\":409}}",
                {},
                R"(API error: {"status_code":409,"code":"409","messages":["second"]})"},
           Case{"{\"data\":{\"message\":\"DeleteError\"}}\n{\"result\":{\"message\":\"\",\"code\":"
                "0}}",
                {},
                R"(API error: {"status_code":200,"messages":["DeleteError"]})"},
           Case{creating + "{\"data\":{\"mess", {}, "failed to decode JSON line: unexpected EOF"},
       }) {
    SCOPED_TRACE(c.body);
    auto insts = TheClient().parseStreamingAppInstanceResponse(Answer(c.body));
    if (c.error.empty()) {
      ASSERT_OK(insts);
      EXPECT_EQ(Names(*insts), c.names);
    } else {
      ASSERT_FALSE(insts.has_value());
      EXPECT_EQ(insts.error().Text(), c.error);
    }
  }
}

TEST(ParseStreamingAppInstanceResponse, ErrorRecordFields) {
  auto r = TheClient().parseStreamingAppInstanceResponse(
      Answer("{\"data\":{\"message\":\"Creating\"}}\n{\"result\":{\"message\":\"bad "
             "flavor\",\"code\":400}}"));
  ASSERT_FALSE(r.has_value());
  const APIError* api = base::As<APIError>(r.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 400);
  EXPECT_EQ(api->Code, "400");
  EXPECT_EQ(api->Messages, (std::vector<std::string>{"bad flavor", "Creating"}));
  EXPECT_TRUE(api->Body.empty());
}

// A result that does not read as a result record fails the stream with the
// decoding error, as a data line that cannot be read does: read as a data
// line instead, it would pass an error off as an empty record. A result
// with an error code and no message fails the stream as an error result.
TEST(ParseStreamingAppInstanceResponse, AResultThatCannotBeReadFailsTheStream) {
  const std::string creating = "{\"data\":{\"message\":\"Creating\"}}\n";
  const std::string integer = "into an integer field";
  const std::pair<std::string, std::string> cases[] = {
      {"500.0", "number 500 " + integer},
      {"5e2", "number 500 " + integer},
      {"\"500\"", "string into field result.code of type number"},
      {"9223372036854775808", "number 9223372036854775808 " + integer},
      {"-1.5", "number -1.5 " + integer},
  };
  for (const auto& [code, error] : cases) {
    SCOPED_TRACE(code);
    const std::string body =
        creating + R"({"result":{"message":"quota exceeded","code":)" + code + "}}\n";
    auto insts = TheClient().parseStreamingAppInstanceResponse(Answer(body));
    ASSERT_FALSE(insts.has_value());
    EXPECT_EQ(insts.error().Text(), "json: cannot unmarshal " + error);
  }
  for (const std::string result : {R"("quota exceeded")", R"({"message":5,"code":500})", "[]"}) {
    SCOPED_TRACE(result);
    auto insts = TheClient().parseStreamingAppInstanceResponse(
        Answer(creating + R"({"result":)" + result + "}"));
    ASSERT_FALSE(insts.has_value());
    EXPECT_THAT(insts.error().Text(), ::testing::StartsWith("json: cannot unmarshal "));
  }
  auto silent = TheClient().parseStreamingAppInstanceResponse(
      Answer(creating + R"({"result":{"code":503}})"));
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().Text(),
            R"(API error: {"status_code":503,"code":"503","messages":["Creating"]})");
  // A result that reads, without a message or an error code, is still a
  // data line, and null leaves the result empty.
  for (const std::string body : {R"({"result":{"message":"","code":200}})", R"({"result":null})"}) {
    auto insts = TheClient().parseStreamingAppInstanceResponse(Answer(body));
    ASSERT_OK(insts);
    EXPECT_EQ(Names(*insts), std::vector<std::string>{""});
  }
}

// The window of the streamed cases: smaller than most of their lines.
constexpr std::size_t kWindow = 16;

// Feeds body to write in pieces of size bytes (the last may be shorter).
template <class Write>
void InPieces(std::string_view body, std::size_t size, Write write) {
  for (std::size_t at = 0; at < body.size(); at += size) {
    if (!write(body.substr(at, std::min(size, body.size() - at)))) return;
  }
}

std::string DataLine(std::string_view name, std::string_view end = "\n") {
  return R"({"data":{"key":{"name":")" + std::string(name) + R"("},"state":"Ready"}})" +
         std::string(end);
}

// An App-instance answer streamed through the decoder in pieces: what the
// visitor holds after a successful answer, or the answer's error.
struct Streamed {
  std::vector<std::string> names;
  std::string error;
};

template <class T>
Streamed StreamInPieces(const std::string& body, std::size_t size) {
  internal::Collect<T> records;
  internal::StreamDecoder<T> decoder(records, kWindow);
  http::Response resp{.StatusCode = 200};
  EXPECT_TRUE(decoder.Begin(resp));
  InPieces(body, size, [&](std::string_view piece) {
    auto st = decoder.Write(piece);
    if (!st) resp.BodyError = st.error();  // as the sender records it
    return st.has_value();
  });
  auto st = decoder.Finish(resp);
  if (!st) return {{}, st.error().Text()};
  return {Names(records.records), ""};
}

TEST(StreamDecoder, AnswersCutByEveryPieceSizeDecodeAsWhole) {
  struct Case {
    std::string body;
    Streamed want;
  };
  std::string many;
  for (int i = 0; i < 5; ++i) many += DataLine("r" + std::to_string(i), i % 2 ? "\r\n" : "\n");
  const std::string longer(300, 'n');
  const std::string creating = "{\"data\":{\"message\":\"Creating\"}}\r\n";
  for (const Case& c : {
           Case{many, {{"r0", "r1", "r2", "r3", "r4"}, ""}},
           Case{DataLine("a") + DataLine(longer) + DataLine("b"), {{"a", longer, "b"}, ""}},
           Case{R"([{"key":{"name":"a"}},{"key":{"name":"b"}}])"
                "\r\n",
                {{"a", "b"}, ""}},
           Case{"null", {{}, ""}},
           Case{"null " + DataLine("a"), {{"", "a"}, ""}},
           Case{"[]\n" + DataLine("a"),
                {{}, "json: cannot unmarshal array into a value of type object"}},
           Case{many + "{\"data\":{\"key\":{\"name\":\"cut",
                {{}, "failed to decode JSON line: unexpected EOF"}},
           Case{many + "{\"data\":{\"key\":", {{}, "failed to decode JSON line: unexpected EOF"}},
           Case{many + "{\"data\":{\"key\":\"o\"}}\n" + DataLine("late"),
                {{}, "json: cannot unmarshal string into field data.key of type object"}},
           Case{
               creating + many + R"({"result":{"message":"failed","code":500}})",
               {{},
                R"(API error: {"status_code":500,"code":"500","messages":["failed","Creating"]})"}},
           Case{many + "{\"data\":{\"message\":\"DeleteError\"}}",
                {{}, R"(API error: {"status_code":200,"messages":["DeleteError"]})"}},
       }) {
    auto whole = TheClient().parseStreamingAppInstanceResponse(Answer(c.body));
    Streamed got_whole = whole ? Streamed{Names(*whole), ""} : Streamed{{}, whole.error().Text()};
    EXPECT_EQ(got_whole.names, c.want.names) << c.body;
    EXPECT_EQ(got_whole.error, c.want.error) << c.body;
    for (std::size_t size = 1; size <= c.body.size(); ++size) {
      SCOPED_TRACE(testing::Message() << c.body << " in pieces of " << size);
      Streamed got = StreamInPieces<AppInstance>(c.body, size);
      EXPECT_EQ(got.names, c.want.names);
      EXPECT_EQ(got.error, c.want.error);
    }
  }
  // An App answer with a message line fails whatever the pieces.
  const std::string apps = DataLine("a") + "{\"data\":{\"message\":\"x\"}}\r\n" + DataLine("b");
  for (std::size_t size = 1; size <= apps.size(); ++size) {
    EXPECT_EQ(StreamInPieces<App>(apps, size).error,
              R"(API error: {"status_code":200,"messages":["x"]})");
  }
}

// What a decoder that keeps only `held` bytes of each line's message makes
// of an answer streamed in pieces: its records, or its error with the
// messages left out of its text, which the bound may cut (and, below the
// 64 KiB kept, change how many fit).
struct Judged {
  std::vector<std::string> records;  // as JSON
  std::string error;
  std::int64_t status = 0;
  bool operator==(const Judged&) const = default;
  friend void PrintTo(const Judged& j, std::ostream* os) {
    *os << (j.error.empty() ? "records " + ::testing::PrintToString(j.records)
                            : fmt::format("{} ({})", j.error, j.status));
  }
};

// Streams body in pieces through a decoder that cuts messages past held.
template <class T>
base::Status StreamWithHeld(const std::string& body, std::size_t held, std::size_t piece,
                            internal::Collect<T>& records) {
  internal::StreamDecoder<T> decoder(records, kWindow, held);
  http::Response resp{.StatusCode = 200};
  EXPECT_TRUE(decoder.Begin(resp));
  InPieces(body, piece, [&](std::string_view bytes) {
    auto st = decoder.Write(bytes);
    if (!st) resp.BodyError = st.error();
    return st.has_value();
  });
  return decoder.Finish(resp);
}

template <class T>
Judged JudgeWithHeld(const std::string& body, std::size_t held, std::size_t piece) {
  internal::Collect<T> records;
  auto st = StreamWithHeld(body, held, piece, records);
  Judged judged;
  if (!st) {
    if (const auto* api = base::As<APIError>(st.error())) {
      judged.error = "API error";
      judged.status = api->StatusCode;
    } else {
      judged.error = st.error().Text();
    }
    return judged;
  }
  for (const T& r : records.records) judged.records.push_back(json::Marshal(r).value_or("?"));
  return judged;
}

// The bound on a message limits what is kept of it, never what the answer
// is judged to be: cut after any byte, escapes and all, every answer reads
// as it does whole, its failures with the same text.
TEST(StreamDecoder, CuttingMessagesChangesNoVerdict) {
  // Escapes from byte 60 to 110, where the decoder cuts in turn.
  const std::string text = std::string(60, 'p') + "\\u00e9\\ud83d\\ude00 \\\"quoted\\\" \\\\ \\n/" +
                           std::string(40, 'm') + "\\u0041\\ud800x";
  const std::string data = DataLine("a");
  const std::vector<std::string> bodies = {
      R"({"data":{"message":")" + text +
          R"("}})"
          "\n" +
          data,
      R"({"DATA":{"MESSAGE":")" + text + R"("}})",
      R"({"data":{"mess\u0061ge":")" + text + R"("}})",
      "{\"data\":{\"me\xc5\xbf"
      "\xc5\xbf"
      "age\":\"" +
          text + "\"}}",
      R"({"data":{"message":")" + text + R"(","message":null}})",
      R"({"data":{"message":")" + text + R"("},"data":{"key":{"name":"a"}}})",
      R"({"data":{"key":{"name":"message"},"message":")" + text + R"(","state":"x"}})",
      R"({"result":{"message":")" + text +
          R"(","code":500}})"
          "\n" +
          data,
      R"({"result":{"message":")" + text +
          R"(","code":200}})"
          "\n" +
          data,
      R"({"Result":{"code":409,"message":")" + text + R"("}})",
      R"({"x":{"message":")" + text + R"("}})" + data,
      R"([{"message":")" + text + R"(","key":{"name":"a"}}])",
      R"("{\"data\":{\"message\":\")" + text + R"(\"}}")" + data,
      R"({"data":{"message":{"nested":")" + text + R"("}}})",
      R"({"data":{"message":")" + text + R"(\q"}})",
      R"({"data":{"message":")" + text + "\x01" + R"("}})",
      R"({"data":{"message":")" + text + R"(\u12g4"}})",
      R"({"data":{"message":")" + text,
      R"({"data":{"message":")" + text +
          R"("}})"
          "\n"
          R"({"data":{"message":"CreateError"}})",
  };
  // From 66 bytes held on, the longest marker text, even written all in
  // escapes, is never cut.
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const Judged app = JudgeWithHeld<App>(body, internal::kHeldTextBytes, body.size());
    const Judged inst = JudgeWithHeld<AppInstance>(body, internal::kHeldTextBytes, body.size());
    for (std::size_t held = 66; held <= text.size() + 1; ++held) {
      for (std::size_t piece :
           {std::size_t{1}, std::size_t{7}, std::size_t{100}, std::size_t{190}, body.size()}) {
        SCOPED_TRACE(testing::Message() << "held " << held << ", pieces of " << piece);
        EXPECT_EQ(JudgeWithHeld<App>(body, held, piece), app);
        EXPECT_EQ(JudgeWithHeld<AppInstance>(body, held, piece), inst);
      }
    }
  }
}

// The cutter finds each message that the decoder reads, by any name that
// the decoder matches and wherever a later member leaves it, so that none
// is held whole: each of these is kept cut.
TEST(StreamDecoder, EveryMessageTheDecoderReadsIsCut) {
  const std::string text(200, 't');
  for (const std::string& body : {
           R"({"DATA":{"Message":")" + text + R"("}})",
           R"({"data":{"mess\u0061ge":")" + text + R"("}})",
           R"({"d\u0061ta":{"message":")" + text + R"("}})",
           "{\"data\":{\"me\xc5\xbf"
           "\xc5\xbf"
           "age\":\"" +
               text + "\"}}",
           R"({"data":{"message":")" + text + R"(","message":null}})",
           R"({"data":{"message":")" + text + R"("},"data":{"key":{"name":"a"}}})",
           R"({"other":[{"message":"x"}],"data":{"key":{"name":"m"},"message":")" + text + R"("}})",
       }) {
    SCOPED_TRACE(body);
    internal::Collect<App> none;
    auto st = StreamWithHeld(body, 100, 7, none);
    ASSERT_FALSE(st.has_value());
    const auto* api = base::As<APIError>(st.error());
    ASSERT_NE(api, nullptr) << st.error().Text();
    EXPECT_EQ(api->Messages,
              std::vector<std::string>{std::string(100, 't') + "... (cut at 100 of 200 bytes)"});
  }
}

// A cut message says its whole size as decoded, escapes undone.
TEST(StreamDecoder, ACutMessageSaysItsWholeSize) {
  internal::Collect<App> none;
  auto st = StreamWithHeld<App>(R"({"data":{"message":"\u00e9\ud83d\ude00ab\n"}})", 1, 1, none);
  ASSERT_FALSE(st.has_value());
  const auto* api = base::As<APIError>(st.error());
  ASSERT_NE(api, nullptr) << st.error().Text();
  EXPECT_EQ(api->Messages, std::vector<std::string>{"\u00e9... (cut at 2 of 9 bytes)"});
}

// Each value goes to the line handler before the reader looks at what
// follows it, as Go's decoder returns each value before it reads the next:
// a first value that cannot be a line fails as one though a syntax error or
// a cut value follows it; one that can be a line is taken, and the syntax
// error after it is the answer's. The whole body alike, and in pieces.
TEST(StreamDecoder, HandsEachValueOnBeforeReadingWhatFollows) {
  const std::string array = "json: cannot unmarshal array into a value of type object";
  const std::string syntax = "failed to decode JSON line: invalid JSON: malformed text";
  struct Case {
    std::string body;
    Streamed want;
  };
  for (const Case& c : {
           Case{"[]]", {{}, array}},
           Case{"[] x", {{}, array}},
           Case{"[]\n{\"data\":{\"key\"", {{}, array}},
           Case{"[]\n{\"d\n", {{}, array}},
           Case{"[{\"key\":{\"name\":\"a\"}}]]", {{}, array}},
           Case{"12x", {{}, "json: cannot unmarshal number into a value of type object"}},
           Case{"\"s\"]", {{}, "json: cannot unmarshal string into a value of type object"}},
           Case{"null]", {{}, syntax}},
           Case{"null\n{\"data\":{\"key\"", {{}, "failed to decode JSON line: unexpected EOF"}},
           Case{DataLine("a") + "]", {{}, syntax}},
           Case{"[{\"key\":{\"name\":\"a\"}}]\n", {{"a"}, ""}},
           Case{"nullnull", {{"", ""}, ""}},
       }) {
    auto whole = TheClient().parseStreamingAppInstanceResponse(Answer(c.body));
    Streamed got_whole = whole ? Streamed{Names(*whole), ""} : Streamed{{}, whole.error().Text()};
    EXPECT_EQ(got_whole.names, c.want.names) << c.body;
    EXPECT_EQ(got_whole.error, c.want.error) << c.body;
    auto apps = TheClient().parseStreamingResponse(Answer(c.body));
    EXPECT_EQ(apps ? "" : apps.error().Text(), c.want.error) << c.body;
    for (std::size_t size = 1; size <= c.body.size(); ++size) {
      SCOPED_TRACE(testing::Message() << c.body << " in pieces of " << size);
      Streamed got = StreamInPieces<AppInstance>(c.body, size);
      EXPECT_EQ(got.names, c.want.names);
      EXPECT_EQ(got.error, c.want.error);
      EXPECT_EQ(StreamInPieces<App>(c.body, size).error, c.want.error);
    }
  }
}

// A visitor that reads names and states only: the members that it does not
// read stay empty, but are checked as ever and fail the answer with the
// same errors as when every member is stored.
TEST(StreamDecoder, MembersThatTheVisitorDoesNotReadAreCheckedAsEver) {
  class NamesAndStates final : public AppInstanceVisitor {
   public:
    void Reset() override { seen.clear(); }
    void Visit(const AppInstance& inst) override {
      seen.push_back(inst.Key.Name + "/" + inst.State + "/" + inst.Key.Organization +
                     inst.Key.CloudletKey.Name + inst.AppKey.Name + inst.Flavor.Name +
                     inst.IngressURL + fmt::format("{}", inst.CloudletLoc.Latitude));
    }
    const json::MemberFilter* Reads() const override { return &filter_; }
    std::vector<std::string> seen;

   private:
    json::MemberFilter filter_ = json::MemberFilter()
                                     .Keep<AppInstance>("key")
                                     .Keep<AppInstance>("state")
                                     .Keep<AppInstanceKey>("name");
  };
  auto decode = [](AppInstanceVisitor& visitor, const std::string& body) {
    internal::StreamDecoder<AppInstance> decoder(visitor, kWindow);
    http::Response resp{.StatusCode = 200};
    EXPECT_TRUE(decoder.Begin(resp));
    if (auto st = decoder.Write(body); !st) resp.BodyError = st.error();
    auto st = decoder.Finish(resp);
    return st ? std::string() : st.error().Text();
  };
  struct Case {
    std::string line;
    std::vector<std::string> seen;
    std::string error;
  };
  const std::string good =
      R"({"data":{"key":{"organization":"o","name":"a","cloudlet_key":{"name":"c"}},)"
      R"("app_key":{"name":"n"},"cloudlet_loc":{"latitude":1.5},"flavor":{"name":"f"},)"
      R"("state":"Ready","ingress_url":"u","Fields":["x"]}})"
      "\n";
  for (const Case& c : {
           Case{good, {"a/Ready/0"}, ""},
           Case{good + R"({"data":{"message":"DeleteError"}})",
                {"a/Ready/0"},
                R"(API error: {"status_code":200,"messages":["DeleteError"]})"},
           Case{R"({"data":{"key":{"name":"a","organization":5}}})",
                {},
                "json: cannot unmarshal number into field data.key.organization of type string"},
           Case{R"({"data":{"key":{"cloudlet_key":{"Name":true}}}})",
                {},
                "json: cannot unmarshal bool into field data.key.cloudlet_key.name of type string"},
           Case{R"({"data":{"app_key":"k"}})",
                {},
                "json: cannot unmarshal string into field data.app_key of type object"},
           Case{R"({"data":{"flavor":{"name":[]}}})",
                {},
                "json: cannot unmarshal array into field data.flavor.name of type string"},
           Case{R"({"data":{"cloudlet_loc":{"longitude":1e400}}})",
                {},
                "json: cannot unmarshal number 1e400 into a float field"},
           // Records that are only checked, with members of other kinds:
           // a name that is no member's, a number and null where doubles
           // are taken, a member of the wrong kind after good ones.
           Case{R"({"data":{"key":{"name":"a"},"flavor":{"size":{},"name":"f"},)"
                R"("cloudlet_loc":{"latitude":5,"longitude":null}}})",
                {"a//0"},
                ""},
           Case{R"({"data":{"app_key":{"organization":"o","Version":1}}})",
                {},
                "json: cannot unmarshal number into field data.app_key.version of type string"},
           Case{R"({"data":{"fields":["x",{}]}})",
                {},
                "json: cannot unmarshal object into field data.fields of type string"},
       }) {
    SCOPED_TRACE(c.line);
    NamesAndStates few;
    EXPECT_EQ(decode(few, c.line), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(few.seen, c.seen);
    }
    internal::Collect<AppInstance> all;
    EXPECT_EQ(decode(all, c.line), c.error);
  }
}

// Reads of libcurl's smallest size over loopback; the server's chunks fall
// where they may.
TEST(VisitAppInstances, AListingThatArrivesInManyReads) {
  constexpr int kLines = 3000;
  std::string body;
  for (int i = 0; i < kLines; ++i)
    body += DataLine(fmt::format("garm-0a1b2c3d-r{:05d}", i), "\r\n");
  // One App record longer than the reads and the window, as a manifest is.
  const std::string manifest(5000, 'm');
  std::string tail;
  TestServer server(WithLogin([&](const httplib::Request& req, httplib::Response& res) {
    std::string answer =
        req.path == "/api/v1/auth/ctrl/ShowApp"
            ? R"({"data":{"key":{"name":"app"},"deployment_manifest":")" + manifest + "\"}}\n"
            : body + tail;
    res.set_chunked_content_provider(
        "application/json",
        [answer, at = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
          if (at == answer.size()) {
            sink.done();
            return true;
          }
          std::size_t n = std::min<std::size_t>(answer.size() - at, 700 + at % 3001);
          sink.write(answer.data() + at, n);
          at += n;
          return true;
        });
  }));
  Client c = NewClientWithCredentials(
      server.URL(), "u", "p", WithHTTPClient(http::HTTPClient{.Timeout = 10s, .BufferSize = 1024}));
  c.RetryOpts.MaxRetries = 0;
  base::OperationContext ctx;

  class Count final : public AppInstanceVisitor {
   public:
    void Reset() override { names.clear(); }
    void Visit(const AppInstance& inst) override { names.push_back(inst.Key.Name); }
    std::vector<std::string> names;
  } visitor;
  ASSERT_TRUE(c.VisitAppInstances(ctx, {.Organization = "o"}, "R", visitor).has_value());
  ASSERT_EQ(visitor.names.size(), static_cast<std::size_t>(kLines));
  EXPECT_EQ(visitor.names.back(), "garm-0a1b2c3d-r02999");

  auto app = c.ShowApp(ctx, {.Organization = "o", .Name = "app"}, "R");
  ASSERT_OK(app);
  EXPECT_EQ(app->DeploymentManifest, manifest);

  // An error line after all of them fails the whole listing.
  tail = R"({"result":{"message":"region busy","code":503}})";
  auto failed = c.VisitAppInstances(ctx, {.Organization = "o"}, "R", visitor);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(
      failed.error().Text(),
      R"(ShowAppInstances failed to parse response: API error: {"status_code":503,"code":"503","messages":["region busy"]})");
}

// A policy that retries an answer cut inside its body, which the default
// policy never does: the decoder starts over, so nothing counts twice.
TEST(StreamDecoder, ARetriedAnswerStartsOver) {
  const std::string whole = DataLine("a") + DataLine("b") + DataLine("c") + DataLine("d");
  int answers = 0;
  TestServer server([&](const httplib::Request&, httplib::Response& res) {
    if (++answers == 1) {
      // Three lines of four, then the connection is closed.
      res.set_content_provider(whole.size(), "application/json",
                               [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 std::size_t three = whole.size() - DataLine("d").size();
                                 sink.write(whole.data(), three);
                                 return true;
                               });
      return;
    }
    res.set_content(whole, "application/json");
  });
  http::RetryingClient client(http::HTTPClient{.Timeout = 10s});
  client.RetryMax = 2;
  client.CheckRetry = [](const base::OperationContext&, const http::Response* resp,
                         const base::Error* err) {
    return err != nullptr || (resp != nullptr && resp->BodyError.has_value());
  };
  client.Backoff = [](auto, auto, auto, auto) { return std::chrono::nanoseconds(0); };
  internal::Collect<AppInstance> records;
  internal::StreamDecoder<AppInstance> decoder(records, kWindow);
  auto req = http::NewRequest("POST", server.URL() + "/api/v1/auth/ctrl/ShowAppInst", "{}");
  ASSERT_TRUE(req.has_value());
  base::OperationContext ctx;
  auto resp = client.Do(ctx, *req, &decoder);
  ASSERT_OK(resp);
  EXPECT_EQ(answers, 2);
  ASSERT_TRUE(decoder.Finish(*resp).has_value());
  EXPECT_EQ(Names(records.records), (std::vector<std::string>{"a", "b", "c", "d"}));
}

#ifndef NDEBUG
// Bytes of an answer whose body Begin did not take (or before Begin) stop
// a build that keeps assertions.
TEST(StreamDecoder, WriteRequiresThatBeginTookTheBody) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  internal::Collect<AppInstance> records;
  internal::StreamDecoder<AppInstance> decoder(records, kWindow);
  EXPECT_DEATH((void)decoder.Write("{}\n"), "Assertion .*taken_");
  EXPECT_FALSE(decoder.Begin(http::Response{.StatusCode = 404}));
  EXPECT_DEATH((void)decoder.Write("{}\n"), "Assertion .*taken_");
  ASSERT_TRUE(decoder.Begin(http::Response{.StatusCode = 200}));
  EXPECT_OK(decoder.Write("{\"data\":{\"key\":{\"name\":\"a\"}}}\n"));
}
#endif

}  // namespace
}  // namespace tarnvelo::v2
