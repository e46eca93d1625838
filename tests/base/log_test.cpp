// The process-wide logger: its line format, and that a failed write changes
// nothing.
#include "base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "testing/log_capture.h"

namespace base::log {
namespace {

TEST(Log, OneLinePerMessageWithLocalTimestamp) {
  testing_support::LogCapture log;
  Printf("Executing GetInstance {}\n", "r1");
  Print("got 3 appinstances");
  Print("");
  std::string text = log.Text();
  std::regex want(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Executing GetInstance r1\n)"
                  R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} got 3 appinstances\n)"
                  R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} \n)");
  EXPECT_TRUE(std::regex_match(text, want)) << text;
}

TEST(Log, AWriteFailureIsIgnored) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  SetOutput(fds[1]);  // closed: every write fails
  Print("nobody hears this");
  SetOutput(-1);
}

}  // namespace
}  // namespace base::log
