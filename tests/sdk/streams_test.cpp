// The two stream decoders on bodies of every accepted shape.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/tarnvelo/v2/client.h"

namespace tarnvelo::v2 {
namespace {

// Hand-made responses go straight into the two stream decoders, with no server involved. Each
// result is checked either by the names of the decoded records, in order, or by the exact error
// text. One shared client serves all the tests, and the status defaults to 200, so a case passes
// another only where the error must show it.
sdk::http::Response Answer(std::string body, int status = 200) {
  return sdk::http::Response{.StatusCode = status, .Body = std::move(body)};
}

// Takes any range whose elements have Key.Name, so it serves the results of both decoders. Order
// is kept, and a record without a name gives "" instead of being dropped.
std::vector<std::string> Names(const auto& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.Key.Name);
  return names;
}

// The decoders read only the response they are given.
const Client& TheClient() {
  // Built on the first call and then shared by all tests.
  static const Client c = NewClientWithCredentials("http://127.0.0.1", "u", "p");
  return c;
}

TEST(ParseStreamingResponse, AcceptedBodies) {
  struct Case {
    std::string body;
    std::vector<std::string> names;
  };
  // An empty body, "[]" and "null" give no records, but "{}" gives one with an empty name. Array
  // elements are bare records, while streamed objects wrap theirs in "data". Streamed objects may
  // be separated by blank lines or by nothing at all, member names match in any letter case, and
  // unknown members are ignored.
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
    ASSERT_TRUE(apps.has_value()) << apps.error().Text();
    EXPECT_EQ(Names(*apps), c.names);
  }
}

TEST(ParseStreamingResponse, FailingBodies) {
  // Messages fail the whole answer: record "a" is not returned, "x" and "y" are both collected in
  // order, and status_code is the response's own 201.
  auto msg = TheClient().parseStreamingResponse(
      Answer("{\"data\":{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"message\":\"x\"}}\n{\"data\":{"
             "\"message\":\"y\"}}",
             201));
  ASSERT_FALSE(msg.has_value());
  const APIError* api = base::As<APIError>(msg.error());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(msg.error().Text(), R"(API error: {"status_code":201,"messages":["x","y"]})");

  // A complete first line does not rescue a stream that is cut off in the second.
  auto cut = TheClient().parseStreamingResponse(Answer("{\"data\":{}}\n{\"data\":{\"key\":"));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().Text(), "failed to decode JSON line: unexpected EOF");

  auto wrong = TheClient().parseStreamingResponse(Answer(R"({"data":{"key":"o"}})"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_THAT(wrong.error().Text(), ::testing::StartsWith("json: cannot unmarshal string"));

  // The body alone would decode, yet a recorded read error must still fail the call, since the
  // body may be incomplete.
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
  // "Creating" and "Ready" are mere progress, while "CreateError", "UpdateError" and "DeleteError"
  // fail the call, even if a record follows. Those markers are case-sensitive: "createerror"
  // passes. A failing result's code replaces the HTTP status and its message precedes the progress
  // ones, giving "failed", "Creating" with 500. Of two failing results the last wins: 409 with
  // "second". A result with code 0 and no message leaves "DeleteError" to decide, under status
  // 200.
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
    // The assertions that stop the test come before the result is dereferenced, as reading a value
    // or error that is not there would be undefined.
    if (c.error.empty()) {
      ASSERT_TRUE(insts.has_value()) << insts.error().Text();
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
  // The response itself had status 200; the 400 comes from the result record, as a number here and
  // as text in Code.
  EXPECT_EQ(api->StatusCode, 400);
  EXPECT_EQ(api->Code, "400");
  EXPECT_EQ(api->Messages, (std::vector<std::string>{"bad flavor", "Creating"}));
  EXPECT_TRUE(api->Body.empty());
}

}  // namespace
}  // namespace tarnvelo::v2
