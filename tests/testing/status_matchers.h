// Checks on base::Result and base::Status that say why they failed: the
// IsOk(), IsOkAndHolds(m) and ErrorIs(m) matchers, ASSERT_OK and EXPECT_OK
// print the error's text.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <ostream>

#include "base/error.h"

namespace base {

// How GoogleTest shows an error and a result in its messages: the error's
// text, not the bytes of the object. Found by argument-dependent lookup.
inline void PrintTo(const Error& err, std::ostream* os) { *os << "error: " << err.Text(); }

template <class T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  if (!result.has_value()) {
    PrintTo(result.error(), os);
  } else if constexpr (std::is_void_v<T>) {
    *os << "ok";
  } else {
    *os << "ok: " << ::testing::PrintToString(*result);
  }
}

}  // namespace base

namespace testing_support {

// Matches a base::Result or base::Status that holds a value.
MATCHER(IsOk, negation ? "holds an error" : "holds a value") {
  if (arg.has_value()) return true;
  *result_listener << "which holds the error: " << arg.error().Text();
  return false;
}

// Matches a base::Result that holds a value that value_matcher matches:
// EXPECT_THAT(ParsePort("80"), IsOkAndHolds(80)).
MATCHER_P(IsOkAndHolds, value_matcher,
          negation ? "holds an error or another value" : "holds a value that matches") {
  if (!arg.has_value()) {
    *result_listener << "which holds the error: " << arg.error().Text();
    return false;
  }
  return ::testing::ExplainMatchResult(value_matcher, *arg, result_listener);
}

// Matches a base::Result or base::Status that holds an error whose text
// text_matcher matches: EXPECT_THAT(st, ErrorIs(HasSubstr("refused"))).
MATCHER_P(ErrorIs, text_matcher,
          negation ? "holds a value or another error" : "holds an error whose text matches") {
  if (arg.has_value()) {
    *result_listener << "which holds a value";
    return false;
  }
  *result_listener << "whose text is \"" << arg.error().Text() << "\"";
  return ::testing::Matches(text_matcher)(arg.error().Text());
}

namespace internal {

template <class T>
::testing::AssertionResult HoldsValue(const char* expr, const base::Result<T>& r) {
  if (r.has_value()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " holds the error: " << r.error().Text();
}

}  // namespace internal
}  // namespace testing_support

// ASSERT_OK(expr) and EXPECT_OK(expr): expr is a base::Result or base::Status
// that must hold a value; more context may be streamed after them.
#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::testing_support::internal::HoldsValue, expr)
#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::testing_support::internal::HoldsValue, expr)
