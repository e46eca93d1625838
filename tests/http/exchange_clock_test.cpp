// The deadlines of one attempt, on a clock the test sets: the whole limit
// (kept by libcurl up to the headers, and counted from the first request
// across redirects), a progress stream's silence and whole-stream limits.
#include "http/exchange_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace http {
namespace {

using namespace std::chrono_literals;
using Clock = ExchangeClock::Clock;

// One look at the transfer, ms after the start; next_request: a redirect's
// request begins then instead.
struct Step {
  // Counted from the start of the attempt, not from the step before.
  int ms;
  bool headers = false;
  int status = 0;
  // The total received so far. A step that repeats the last number therefore means silence, not
  // the same amount again.
  std::int64_t bytes = 0;
  // Only ms is used along with this; the step makes no check.
  bool next_request = false;
};

struct Case {
  std::string name;
  // Selects the rules for a stream: once its headers are in with a good status, silence and the
  // stream's own limit replace the whole limit.
  bool progress;
  std::vector<Step> steps;
  // What the last step gives; every earlier one gives nothing.
  std::optional<std::string> want;
};

// All cases run with a limit of 300 ms and a stream limit of 1 second. In the silence case the
// fifth byte is seen at 350 ms, so 649 is 299 ms of silence and passes, while 650 is 300 and ends
// it. In the stream that goes on, new bytes come every 300 ms and restart the silence. It ends at
// 1000 ms, only 900 after its headers, so its limit counts from the start.
TEST(ExchangeClock, Deadlines) {
  const std::string whole300 = "Operation timed out after 300 milliseconds with 0 bytes received";
  const std::vector<Case> cases = {
      {"libcurl keeps the limit up to the headers", false, {{.ms = 400}}, std::nullopt},
      {"the headers are in: the whole limit",
       false,
       {{.ms = 100, .headers = true, .status = 200}, {.ms = 299, .headers = true, .status = 200}},
       std::nullopt},
      {"the whole limit over after the headers",
       false,
       {{.ms = 100, .headers = true, .status = 200}, {.ms = 300, .headers = true, .status = 200}},
       whole300},
      {"the bytes received are said",
       false,
       {{.ms = 100, .headers = true, .status = 200, .bytes = 10},
        {.ms = 350, .headers = true, .status = 200, .bytes = 10}},
       "Operation timed out after 350 milliseconds with 10 bytes received"},
      {"a redirect's request counts from the first",
       false,
       {{.ms = 200, .next_request = true},
        {.ms = 250, .headers = true, .status = 200},
        {.ms = 300, .headers = true, .status = 200}},
       whole300},
      {"a progress stream's headers within the whole limit", true, {{.ms = 300}}, whole300},
      {"a progress stream's silence",
       true,
       {{.ms = 100, .headers = true, .status = 200},
        {.ms = 350, .headers = true, .status = 200, .bytes = 5},
        {.ms = 649, .headers = true, .status = 200, .bytes = 5},
        {.ms = 650, .headers = true, .status = 200, .bytes = 5}},
       "Operation timed out: no data received for 300 milliseconds (5 bytes received)"},
      {"a progress stream that goes on",
       true,
       {{.ms = 100, .headers = true, .status = 200, .bytes = 1},
        {.ms = 400, .headers = true, .status = 200, .bytes = 2},
        {.ms = 700, .headers = true, .status = 200, .bytes = 3},
        {.ms = 1000, .headers = true, .status = 200, .bytes = 4}},
       "Operation timed out: the progress stream went on for more than 1 second (4 bytes "
       "received)"},
      {"a progress stream's error answer keeps the whole limit",
       true,
       {{.ms = 100, .headers = true, .status = 500, .bytes = 1},
        {.ms = 300, .headers = true, .status = 500, .bytes = 2}},
       "Operation timed out after 300 milliseconds with 2 bytes received"},
      {"a progress stream after a redirect",
       true,
       {{.ms = 200, .next_request = true}, {.ms = 300}},
       whole300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An arbitrary fixed instant. No real time enters, so the results cannot depend on how fast
    // the test runs.
    const Clock::time_point start{};
    ExchangeClock clock(300ms, c.progress, 1s, start);
    std::optional<std::string> got;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const auto now = start + std::chrono::milliseconds(s.ms);
      if (s.next_request) {
        clock.NextRequest(now);
        // Skips the check and leaves got as it was, so a case has to end with an ordinary step for
        // its want to be tested.
        continue;
      }
      got = clock.Check(s.headers, s.status, s.bytes, now);
      // A deadline that fires too early is reported at the step where it did, not hidden by the
      // last result.
      if (i + 1 < c.steps.size()) {
        EXPECT_EQ(got, std::nullopt) << "at " << s.ms << " ms";
      }
    }
    EXPECT_EQ(got, c.want);
  }
}

// After the redirect at 200 ms, libcurl is given the remaining 300 - 200 = 100 ms, so that the
// second request cannot start the limit afresh.
TEST(ExchangeClock, WhatLibcurlIsLeftOfTheLimit) {
  const Clock::time_point start{};
  auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  ExchangeClock clock(300ms, false, 1s, start);
  EXPECT_EQ(clock.CurlTimeout(at(0)), 300ms);
  EXPECT_FALSE(clock.Redirected());
  clock.NextRequest(at(200));
  EXPECT_TRUE(clock.Redirected());
  EXPECT_EQ(clock.CurlTimeout(at(200)), 100ms);
  EXPECT_EQ(clock.CurlTimeout(at(350)), 1ms);  // never 0, which libcurl takes as none
  // Says 350 ms, counted from the first request, and not the 150 since the redirect.
  EXPECT_EQ(clock.TimedOut(at(350)),
            "Operation timed out after 350 milliseconds with 0 bytes received");
  // Zero hands libcurl no limit at all: for a progress stream the clock keeps the deadlines
  // itself, and in the next line there is none to keep.
  EXPECT_EQ(ExchangeClock(300ms, true, 1s, start).CurlTimeout(at(0)), 0ms);
  EXPECT_EQ(ExchangeClock(0ms, false, 1s, start).CurlTimeout(at(0)), 0ms);
}

// The wait is the time to the nearest deadline: at 100 ms the headers have 300 - 100 = 200 ms
// left, well before the stream's 10 seconds. With both limits zero there is no deadline, and the
// cap of 1000 ms shows.
TEST(ExchangeClock, WaitsUntilTheNextDeadlineAtMostASecond) {
  const Clock::time_point start{};
  auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  ExchangeClock clock(300ms, true, 10s, start);
  EXPECT_EQ(clock.Check(false, 0, 0, at(100)), std::nullopt);
  EXPECT_EQ(clock.WaitMillis(at(100)), 200);
  ExchangeClock unlimited(0ms, false, 0ms, start);
  EXPECT_EQ(unlimited.Check(true, 200, 0, at(100)), std::nullopt);
  EXPECT_EQ(unlimited.WaitMillis(at(100)), 1000);
}

// The largest unit that divides the duration evenly is used: 90 seconds is not a whole number of
// minutes, so it stays in seconds. One of a unit takes the singular.
TEST(DurationText, WholeMinutesSecondsOrMilliseconds) {
  EXPECT_EQ(DurationText(15min), "15 minutes");
  EXPECT_EQ(DurationText(1s), "1 second");
  EXPECT_EQ(DurationText(90s), "90 seconds");
  EXPECT_EQ(DurationText(300ms), "300 milliseconds");
}

}  // namespace
}  // namespace http
