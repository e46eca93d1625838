// Masking the run's secrets: every form and every occurrence, overlapping
// and nested secrets, short ones, and the logger applying it.
#include "base/redact.h"

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "testing/log_capture.h"

namespace base {
namespace {

std::string Masked(const Redactor& r, std::string text) {
  r.Apply(text);
  return text;
}

TEST(Redactor, MasksEveryFormAndOccurrence) {
  Redactor r;
  r.Add("");  // matches nowhere rather than everywhere
  r.Add("pa55<w\"rd");
  r.Add("tok");
  r.Add("aba");
  r.Add("secret-token-long");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"nothing here", "nothing here"},
      {"", ""},
      {"login failed: pa55<w\"rd", "login failed: xxxxx"},
      // As JSON writes it and as %q writes it.
      {R"({"password":"pa55\u003cw\"rd"})", R"({"password":"xxxxx"})"},
      {R"(error "pa55<w\"rd")", R"(error "xxxxx")"},
      {R"("{\"password\":\"pa55\\u003cw\\\"rd\"}")", R"("{\"password\":\"xxxxx\"}")"},
      {"tok tok;tok", "xxxxx xxxxx;xxxxx"},
      // A short secret inside a longer one, and touching secrets: one mask,
      // nothing of either left.
      {"Bearer secret-token-long.", "Bearer xxxxx."},
      {"toktok", "xxxxx"},
      // Overlapping occurrences of one secret.
      {"xababay", "xxxxxxy"},
  };
  for (const auto& c : cases) EXPECT_EQ(Masked(r, c.in), c.want) << c.in;
}

TEST(Redactor, LeavesTextBeforeTheStartAlone) {
  Redactor r;
  r.Add("2025");
  std::string line = "2025/01/31 14:30:00 got 2025";
  r.Apply(line, 20);
  EXPECT_EQ(line, "2025/01/31 14:30:00 got xxxxx");
  std::string shorter = "20";
  r.Apply(shorter, 5);
  EXPECT_EQ(shorter, "20");
}

TEST(Redactor, TheLoggerMasksTheRunsSecretsButNotItsTimestamp) {
  RegisterSecret("0");  // a digit of every timestamp
  RegisterSecret("hunter2");
  std::string line;
  {
    testing_support::LogCapture capture;
    log::Print("echoed: {\"password\":\"hunter2\"} 10");
    line = capture.Text();
  }
  ASSERT_GT(line.size(), 20u);
  EXPECT_EQ(line.substr(20), "echoed: {\"password\":\"xxxxx\"} 1xxxxx\n");
  EXPECT_EQ(line[4], '/');
  EXPECT_EQ(Redact("a 0 and hunter2"), "a xxxxx and xxxxx");
}

}  // namespace
}  // namespace base
