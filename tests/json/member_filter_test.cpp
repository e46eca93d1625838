// The record decoder with a member filter: the members kept are stored, the
// others checked as ever (the same errors) and left as they were, lists,
// maps and optionals among them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.h"
#include "testing/status_matchers.h"

namespace json {
namespace {

using ::testing::IsEmpty;
using ::testing_support::ErrorIs;

struct Inner {
  std::string name;
};
constexpr auto JsonFields(const Inner*) { return std::tuple{Field("name", &Inner::name)}; }

struct Listed {
  std::string name;
  std::vector<std::string> fields;
  std::map<std::string, std::string> labels;
  std::optional<Inner> inner;
  std::vector<Inner> items;
};
constexpr auto JsonFields(const Listed*) {
  return std::tuple{Field("name", &Listed::name), Field("fields", &Listed::fields),
                    Field("labels", &Listed::labels), Field("inner", &Listed::inner),
                    Field("items", &Listed::items)};
}

base::Status DecodeKeepingName(std::string_view text, Listed& out) {
  static const MemberFilter filter = MemberFilter().Keep<Listed>("name");
  Parser parser;
  auto root = parser.Parse(text);
  if (!root) return base::Fail(root.error());
  DecodeState st(&filter);
  ReadValue(*root, out, st);
  if (st.error()) return base::Fail(*st.error());
  return {};
}

TEST(MemberFilter, MembersNotKeptAreLeftEmpty) {
  Listed got;
  ASSERT_OK(DecodeKeepingName(
      R"({"name":"a","fields":["x","y","z"],"labels":{"k":"v"},"inner":{"name":"i"},)"
      R"("items":[{"name":"p"},{"name":"q"}]})",
      got));
  EXPECT_EQ(got.name, "a");
  EXPECT_THAT(got.fields, IsEmpty());
  EXPECT_THAT(got.labels, IsEmpty());
  EXPECT_FALSE(got.inner.has_value());
  EXPECT_THAT(got.items, IsEmpty());
}

// A record reused from line to line keeps what was stored before in the
// members not kept: neither a value nor null changes them.
TEST(MemberFilter, MembersNotKeptAreLeftAsTheyWere) {
  Listed got{.fields = {"old"}, .labels = {{"o", "1"}}, .inner = Inner{"old"}};
  ASSERT_OK(DecodeKeepingName(R"({"name":"b","fields":null,"labels":null,"inner":null})", got));
  ASSERT_OK(DecodeKeepingName(R"({"fields":["x"],"labels":{"k":"v"},"inner":{"name":"i"}})", got));
  EXPECT_EQ(got.name, "b");
  EXPECT_EQ(got.fields, std::vector<std::string>{"old"});
  EXPECT_EQ(got.labels, (std::map<std::string, std::string>{{"o", "1"}}));
  ASSERT_TRUE(got.inner.has_value());
  EXPECT_EQ(got.inner->name, "old");
}

// What is not kept is still checked: a wrong kind inside it fails the
// decoding as it does without the filter.
TEST(MemberFilter, MembersNotKeptAreCheckedAsEver) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {R"({"fields":["x",1]})", "json: cannot unmarshal number into field fields of type string"},
      {R"({"labels":{"k":[]}})", "json: cannot unmarshal array into field labels of type string"},
      {R"({"inner":{"name":false}})",
       "json: cannot unmarshal bool into field inner.name of type string"},
      {R"({"items":[{"name":"p"},{"name":2}]})",
       "json: cannot unmarshal number into field items.name of type string"},
      {R"({"fields":{}})", "json: cannot unmarshal object into field fields of type array"},
  };
  for (const Case& c : cases) {
    Listed unfiltered, filtered;
    EXPECT_THAT(Unmarshal(c.text, unfiltered), ErrorIs(c.error)) << c.text;
    EXPECT_THAT(DecodeKeepingName(c.text, filtered), ErrorIs(c.error)) << c.text;
    EXPECT_THAT(filtered.fields, IsEmpty()) << c.text;
    EXPECT_THAT(filtered.items, IsEmpty()) << c.text;
  }
}

}  // namespace
}  // namespace json
