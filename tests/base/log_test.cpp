#include "base/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

namespace base::log {
namespace {

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

TEST(Log, OneLinePerMessageWithLocalTimestamp) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  SetOutput(fileno(f));
  Printf("Executing GetInstance {}\n", "r1");
  Print("got 3 appinstances");
  Print("");
  SetOutput(-1);
  std::string text = ReadAll(f);
  std::fclose(f);
  std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::regex want(
      R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Executing GetInstance r1\n)"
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
