// Error values: the wrapped text and chain, the %w place in a format, and
// a typed detail found anywhere in the chain.
#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Coded : ErrorDetail {
  int code;
  explicit Coded(int c) : code(c) {}
};

TEST(Error, WrapJoinsTextsAndKeepsTheChain) {
  Error inner("resource not found");
  Error outer = Wrapf("app o/n version 1 in region R: %w", inner);
  Error top = Wrap("ShowApp failed", outer);
  EXPECT_EQ(top.Text(), "ShowApp failed: app o/n version 1 in region R: resource not found");
  EXPECT_TRUE(Is(top, inner));
  EXPECT_TRUE(Is(top, outer));
  EXPECT_FALSE(Is(top, Error("resource not found")));  // same text, other value
}

TEST(Error, WrapfPlacesInnerTextWhereTheFormatSays) {
  Error inner("x");
  EXPECT_EQ(Wrapf("a %w b", inner).Text(), "a x b");
  EXPECT_EQ(Wrapf("no verb", inner).Text(), "no verb: x");
}

TEST(Error, AsFindsTheDetailAnywhereInTheChain) {
  Error detailed = Error::WithDetail("API error", std::make_shared<Coded>(404));
  Error top = Wrap("outer", Wrap("middle", detailed));
  const Coded* found = As<Coded>(top);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, 404);
  EXPECT_EQ(As<Coded>(Error("plain")), nullptr);
}

}  // namespace
}  // namespace base
