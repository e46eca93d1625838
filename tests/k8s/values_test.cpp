// Int-or-string and time values, and how the omit rules treat these Go
// structs inside records.
#include <gtest/gtest.h>

#include "json/codec.h"
#include "k8s/json.h"
#include "k8s/model.h"
#include "testing/status_matchers.h"

namespace k8s {
namespace {

template <class T>
std::string RoundTrip(std::string_view json, T start = T()) {
  T v = start;
  auto st = json::Unmarshal(json, v);
  std::string out = json::Marshal(v).value();
  return st ? out : out + " (" + st.error().Text() + ")";
}

TEST(IntOrString, KeepsTheKindItWasReadAs) {
  struct Case {
    std::string_view json, want;
  } cases[] = {
      {"8080", "8080"},
      {R"("http")", R"("http")"},
      {R"("8080")", R"("8080")"},
      {R"("25%")", R"("25%")"},
      {"-1", "-1"},
      {"null", R"("kept")"},
      {"1.5", R"("kept" (json: cannot unmarshal number 1.5 into an integer field))"},
      {"2147483648", R"("kept" (json: cannot unmarshal number 2147483648 into an integer field))"},
      {"true", R"("kept" (json: cannot unmarshal bool into a value of type int or string))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundTrip<IntOrString>(c.json, IntOrString("kept")), c.want) << c.json;

  IntOrString port = 8080, name = "http";
  EXPECT_EQ(port.type(), IntOrString::Type::kInt);
  EXPECT_EQ(port.IntValue(), 8080);
  EXPECT_EQ(name.type(), IntOrString::Type::kString);
  EXPECT_NE(IntOrString("80"), IntOrString(80));
}

TEST(Time, ParsesRfc3339AndWritesUtcSeconds) {
  struct Case {
    std::string_view in;
    std::int64_t unix;
    std::int32_t nanos;
    std::string_view time, micro;
  } cases[] = {
      {.in = "2024-02-29T12:30:45Z",
       .unix = 1709209845,
       .nanos = 0,
       .time = "2024-02-29T12:30:45Z",
       .micro = "2024-02-29T12:30:45.000000Z"},
      {.in = "2024-02-29T14:30:45.123456789+02:00",
       .unix = 1709209845,
       .nanos = 123456789,
       .time = "2024-02-29T12:30:45Z",
       .micro = "2024-02-29T12:30:45.123456Z"},
      {.in = "2024-02-29t12:00:45.5-00:30",
       .unix = 1709209845,
       .nanos = 500000000,
       .time = "2024-02-29T12:30:45Z",
       .micro = "2024-02-29T12:30:45.500000Z"},
      {.in = "1970-01-01T00:00:00.1234567891234z",
       .unix = 0,
       .nanos = 123456789,
       .time = "1970-01-01T00:00:00Z",
       .micro = "1970-01-01T00:00:00.123456Z"},
      {.in = "1969-12-31T23:59:59Z",
       .unix = -1,
       .nanos = 0,
       .time = "1969-12-31T23:59:59Z",
       .micro = "1969-12-31T23:59:59.000000Z"},
  };
  for (const auto& c : cases) {
    auto t = Time::Parse(c.in);
    ASSERT_OK(t) << c.in;
    EXPECT_EQ(t->UnixSeconds(), c.unix) << c.in;
    EXPECT_EQ(t->Nanoseconds(), c.nanos) << c.in;
    EXPECT_EQ(t->Format().value(), c.time) << c.in;
    EXPECT_EQ(MicroTime::Parse(c.in).value().Format().value(), c.micro) << c.in;
    EXPECT_EQ(json::Marshal(*t).value(), "\"" + std::string(c.time) + "\"");
  }
}

TEST(Time, RejectsMalformedTexts) {
  for (std::string_view bad :
       {"", "2024-01-01", "2024-01-01T00:00:00", "2024-01-01 00:00:00Z", "2023-02-29T00:00:00Z",
        "2024-13-01T00:00:00Z", "2024-04-31T00:00:00Z", "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z", "2024-01-01T00:00:00.Z",
        "2024-01-01T00:00:00+24:00", "2024-01-01T00:00:00+0100", "2024-01-01T00:00:00Zjunk",
        "24-01-01T00:00:00Z", "+2024-01-01T00:00:00Z", "2024-1-01T00:00:00Z"}) {
    auto t = Time::Parse(bad);
    ASSERT_FALSE(t.has_value()) << bad;
    EXPECT_TRUE(t.error().Text().starts_with("parsing time ")) << t.error().Text();
  }
  // A rejected text or a value of another kind leaves the time as it was.
  Time t = Time::FromUnix(5);
  EXPECT_FALSE(json::Unmarshal(R"("yesterday")", t).has_value());
  EXPECT_FALSE(json::Unmarshal("17", t).has_value());
  EXPECT_EQ(t, Time::FromUnix(5));
}

TEST(Time, ZeroIsNullAndYearsBeyondFourDigitsFail) {
  EXPECT_EQ(json::Marshal(Time()).value(), "null");
  EXPECT_EQ(RoundTrip<Time>(R"("0001-01-01T00:00:00Z")"), "null");
  EXPECT_EQ(RoundTrip<Time>("null", Time::FromUnix(5)), "null");
  EXPECT_EQ(RoundTrip<MicroTime>(R"("2024-05-01T10:00:00.000001Z")"),
            R"("2024-05-01T10:00:00.000001Z")");
  EXPECT_EQ(Time::FromUnix(-1, 1'500'000'000).UnixSeconds(), 0);
  EXPECT_EQ(Time::FromUnix(0, -1).Nanoseconds(), 999'999'999);

  for (std::string_view text : {"0000-01-01T00:00:00+01:00", "9999-12-31T23:59:59-01:00"}) {
    auto t = Time::Parse(text).value();
    auto out = json::Marshal(t);
    ASSERT_FALSE(out.has_value()) << text;
    EXPECT_EQ(out.error().Text(), "Time.MarshalJSON: year outside of range [0,9999]");
  }
  EXPECT_FALSE(json::Marshal(Time::FromUnix(INT64_MAX)).has_value());
  EXPECT_FALSE(json::Marshal(Time::FromUnix(INT64_MIN)).has_value());
}

// Quantities, int-or-strings and times are Go structs: omitempty never
// leaves them out, omitzero leaves them out when zero.
TEST(Values, OmitRulesOfGoStructs) {
  core::v1::ResourceFieldSelector divisor{.resource = "limits.cpu"};
  EXPECT_EQ(json::Marshal(divisor).value(), R"({"resource":"limits.cpu","divisor":"0"})");

  apps::v1::DeploymentCondition condition{.type = "Available", .status = "True"};
  EXPECT_EQ(
      json::Marshal(condition).value(),
      R"({"type":"Available","status":"True","lastUpdateTime":null,"lastTransitionTime":null})");

  meta::v1::ObjectMeta meta{.name = "x"};
  EXPECT_EQ(json::Marshal(meta).value(), R"({"name":"x"})");
  meta.creationTimestamp = Time::Parse("2025-01-02T03:04:05.9Z").value();
  EXPECT_EQ(json::Marshal(meta).value(),
            R"({"name":"x","creationTimestamp":"2025-01-02T03:04:05Z"})");

  core::v1::TCPSocketAction tcp;
  EXPECT_EQ(json::Marshal(tcp).value(), R"({"port":0})");
}

}  // namespace
}  // namespace k8s
