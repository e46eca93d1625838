// The generator on a small schema of its own: structs declared after the
// ones they hold, a cycle broken by Indirect, a keyword member, and value
// types the Kubernetes schema does not use.
#include <gtest/gtest.h>

#include <type_traits>

#include "json/codec.h"
#include "k8s/gentest_model.h"

namespace k8s::gentest::v1 {
namespace {

static_assert(std::is_same_v<decltype(Node::next), Indirect<Node>>);
static_assert(std::is_same_v<decltype(Node::children), std::vector<Node>>);
static_assert(
    std::is_same_v<decltype(Node::tags), std::optional<std::map<std::string, std::string>>>);
static_assert(std::is_same_v<decltype(Node::class_), std::string>);
static_assert(std::is_same_v<decltype(Node::blob), json::Bytes>);
static_assert(std::is_same_v<decltype(Meta::seen), MicroTime>);

TEST(Generator, OmitzeroLeavesOutAZeroStruct) {
  EXPECT_EQ(json::Marshal(Node{}).value(), R"({"name":"","tags":null})");
  Node sized{.name = "n", .meta = {.size = Quantity::Parse("1").value()}};
  EXPECT_EQ(json::Marshal(sized).value(),
            R"({"name":"n","meta":{"seen":null,"size":"1"},"tags":null})");
}

TEST(Generator, CyclicRecordsRoundTrip) {
  Node leaf{.name = "leaf", .tags = std::map<std::string, std::string>{}};
  Node root{
      .name = "root",
      .class_ = "<top>",
      .next = Node{.name = "second", .next = leaf},
      .children = {leaf, Node{.name = "kid", .weight = 0.25}},
      .meta = {.seen = MicroTime::FromUnix(1, 2000),
               .at = Time::FromUnix(60),
               .size = Quantity::Parse("1.5Gi").value()},
      .blob = {.data = "hi"},
      .tags = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}},
  };
  const std::string want =
      R"({"name":"root","class":"\u003ctop\u003e","next":{"name":"second","next":{"name":"leaf",)"
      R"("tags":{}},"tags":null},"children":[{"name":"leaf","tags":{}},{"name":"kid","weight":0.25,)"
      R"("tags":null}],"meta":{"seen":"1970-01-01T00:00:01.000002Z","at":"1970-01-01T00:01:00Z",)"
      R"("size":"1536Mi"},"blob":"aGk=","tags":{"a":"1","b":"2"}})";
  ASSERT_EQ(json::Marshal(root).value(), want);

  Node back;
  ASSERT_TRUE(json::Unmarshal(want, back).has_value());
  EXPECT_EQ(back, root);
  Node copy = root;
  copy.next->next->name = "changed";
  EXPECT_EQ(root.next->next->name, "leaf");  // copies are deep

  // null leaves the pointer absent; a wrong kind leaves it as it was.
  ASSERT_TRUE(json::Unmarshal(R"({"next":null})", back).has_value());
  EXPECT_FALSE(back.next.has_value());
  EXPECT_FALSE(json::Unmarshal(R"({"next":"x","class":"c"})", back).has_value());
  EXPECT_FALSE(back.next.has_value());
  EXPECT_EQ(back.class_, "c");
}

}  // namespace
}  // namespace k8s::gentest::v1
