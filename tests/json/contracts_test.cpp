// The JSON library's preconditions fail loudly in the builds that keep
// assertions (dev, asan): a value read as another kind than it is, and the
// line reader fed after its end.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/lines.h"
#include "json/reader.h"
#include "testing/status_matchers.h"

namespace json {
namespace {

#ifdef NDEBUG
// NDEBUG compiles assert away, so a wrong call would not abort and each EXPECT_DEATH below would
// fail. The constant lets the fixture skip instead.
constexpr bool kAssertionsKept = false;
#else
constexpr bool kAssertionsKept = true;
#endif

class Contracts : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running. The threadsafe style starts the test
  // binary afresh for each death statement, so the child doesn't inherit the state of a forked
  // process.
  void SetUp() override {
    if (!kAssertionsKept) GTEST_SKIP() << "a build without assertions";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(Contracts, AnAccessorOfAnotherKindStops) {
  // Each row pairs a text with an accessor of another kind: "1" is a number, so GetString must
  // stop.
  struct Case {
    std::string json;
    std::string call;
    std::function<void(const Value&)> read;
  } cases[] = {
      {"1", "GetString", [](const Value& v) { (void)v.GetString(); }},
      {R"("t")", "GetBool", [](const Value& v) { (void)v.GetBool(); }},
      {R"("1")", "GetDouble", [](const Value& v) { (void)v.GetDouble(); }},
      {"true", "GetInt64", [](const Value& v) { (void)v.GetInt64(); }},
      {"null", "GetUint64", [](const Value& v) { (void)v.GetUint64(); }},
      {"[1]", "NumberText", [](const Value& v) { (void)v.NumberText(); }},
      {"[1]", "ForEachMember", [](const Value& v) { v.ForEachMember([](auto, const auto&) {}); }},
      {R"({"a":1})", "ForEachElement",
       [](const Value& v) { v.ForEachElement([](const auto&) {}); }},
      {R"({"a":1})", "ElementCount", [](const Value& v) { (void)v.ElementCount(); }},
      {"[1]", "MemberKindsWithin", [](const Value& v) { (void)v.MemberKindsWithin(~0u); }},
  };
  for (const Case& c : cases) {
    // Values from both readers must hold the same precondition.
    for (bool tolerant : {false, true}) {
      Parser parser;
      auto v = tolerant ? parser.ParseTolerant(c.json) : parser.Parse(c.json);
      ASSERT_OK(v);
      // The pattern asks for the kind assertion's own text, so a crash for another reason fails
      // the test.
      EXPECT_DEATH(c.read(*v), "Assertion .*kind_ == Kind::") << c.call << " of " << c.json;
    }
  }
}

TEST_F(Contracts, TheLineReaderTakesNothingAfterItsEnd) {
  auto ignore = [](std::string_view, const Value&) { return base::Status(); };
  JSONLineReader reader;
  ASSERT_OK(reader.Finish("{}\n", ignore));
  // Each death happens in a child process, so this reader stays finished but usable for the next
  // check and for Reset. Even an empty last piece is refused.
  EXPECT_DEATH((void)reader.Write("{}\n", ignore), "Assertion .*finished_");
  EXPECT_DEATH((void)reader.Finish("", ignore), "Assertion .*finished_");
  // Reset starts a new body.
  reader.Reset();
  int values = 0;
  auto count = [&](std::string_view, const Value&) { return ++values, base::Status(); };
  // Write hands on [1] and Finish hands on [2], which has no line break after it, so the count
  // reaches 2.
  ASSERT_OK(reader.Write("[1]\n", count));
  ASSERT_OK(reader.Finish("[2]", count));
  EXPECT_EQ(values, 2);
}

}  // namespace
}  // namespace json
