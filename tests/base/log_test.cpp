// The process-wide logger: its line format, the continuation of a line
// broken inside an entry, and that a failed write is said once and changes
// nothing.
#include "base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

// Every break inside an entry (any a viewer or a reader of lines may take
// for one) is written as a line break and the continuation's indent, so
// that no text can start an entry of its own; the entry's own final break
// ends it.
TEST(Log, ALineBreakInsideAnEntryIsFollowedByTheIndent) {
  const std::string indent(20, ' ');
  struct Case {
    std::string message, want;
  };
  for (const auto& c : {
           Case{"one\ntwo", "one\n" + indent + "two\n"},
           Case{"one\r\ntwo\r\n", "one\n" + indent + "two\n"},
           Case{"one\rtwo\r", "one\n" + indent + "two\n"},
           Case{"a\vb\fc", "a\n" + indent + "b\n" + indent + "c\n"},
           Case{"a\u0085b\u2028c\u2029d", "a\n" + indent + "b\n" + indent + "c\n" + indent + "d\n"},
           Case{"one\n\n", "one\n" + indent + "\n"},
           Case{"\n", "\n"},
           // Not breaks: a lone C2 or E2 80, and U+2027.
           Case{"a\xc2"
                "b\xe2\x80"
                "z\u2027",
                "a\xc2"
                "b\xe2\x80"
                "z\u2027\n"},
       }) {
    testing_support::LogCapture log;
    Print(c.message);
    std::string text = log.Text();
    ASSERT_GE(text.size(), 20u);
    EXPECT_EQ(text.substr(20), c.want) << c.message;
  }
}

// A failed write changes nothing but is said once on standard error, with
// the log's path and the reason, however many lines fail after it.
TEST(Log, AWriteFailureIsSaidOnceOnStandardError) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(err), STDERR_FILENO);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  SetOutput(fds[1], "/var/log/garm/x.log");  // closed: every write fails
  Print("nobody hears this");
  Print("nor this");
  SetOutput(-1);
  dup2(saved, STDERR_FILENO);
  close(saved);

  std::string text;
  std::rewind(err);
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, err)) text.append(buf, n);
  std::fclose(err);
  std::regex want(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} failed to write log file: write )"
                  R"(/var/log/garm/x\.log: bad file descriptor; this run's later log lines may )"
                  R"(be lost as well\n)");
  EXPECT_TRUE(std::regex_match(text, want)) << text;
}

}  // namespace
}  // namespace base::log
