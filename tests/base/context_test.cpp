// OperationContext: a cancel ends a wait at once, a short wait runs to its
// end.
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

TEST(OperationContext, CancelEndsAWaitAtOnce) {
  OperationContext ctx;
  EXPECT_FALSE(ctx.Err().has_value());
  std::thread canceller([&] { ctx.Cancel(); });
  bool finished = ctx.SleepFor(std::chrono::hours(1));
  canceller.join();
  EXPECT_FALSE(finished);
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_EQ(ctx.Err()->Text(), "context canceled");
  EXPECT_TRUE(Is(*ctx.Err(), ErrContextCanceled()));
}

TEST(OperationContext, ShortWaitCompletes) {
  OperationContext ctx;
  EXPECT_TRUE(ctx.SleepFor(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace base
