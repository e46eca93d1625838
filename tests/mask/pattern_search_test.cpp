// The one-pass search of many patterns: what it finds is what a search of
// each pattern on its own finds (of the long ones, the longest ending at a
// byte), on texts shaped to make a naive search slow.
#include "mask/pattern_search.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace mask {
namespace {

using Found = std::tuple<std::size_t, std::size_t, bool>;  // begin, end, short

constexpr std::size_t kShort = 4;

std::vector<Found> Search(const std::vector<std::string>& patterns, std::string_view text) {
  PatternSearch search(std::vector<std::string_view>(patterns.begin(), patterns.end()), kShort);
  std::vector<Found> found;
  search.Find(text, [&](std::size_t b, std::size_t e, bool s) { found.emplace_back(b, e, s); });
  return found;
}

// Each pattern searched alone, byte by byte: every short occurrence, and
// for each end the longest long one, in the order Find gives them.
std::vector<Found> Naive(const std::vector<std::string>& patterns, std::string_view text) {
  std::vector<Found> found;
  for (std::size_t end = 1; end <= text.size(); ++end) {
    std::size_t longest = 0;
    std::vector<std::size_t> shorts;
    for (const std::string& p : patterns) {
      if (p.size() > end || text.substr(end - p.size(), p.size()) != p) continue;
      if (p.size() < kShort) {
        shorts.push_back(p.size());
      } else {
        longest = std::max(longest, p.size());
      }
    }
    if (longest > 0) found.emplace_back(end - longest, end, false);
    std::sort(shorts.rbegin(), shorts.rend());
    for (std::size_t size : shorts) found.emplace_back(end - size, end, true);
  }
  return found;
}

TEST(PatternSearch, FindsWhatEachPatternFindsAlone) {
  const std::string run(3000, 'a');
  std::string periodic;
  while (periodic.size() < 3000) periodic += "ab";
  struct Case {
    std::vector<std::string> patterns;
    std::string text;
  } cases[] = {
      {{"he", "she", "his", "hers"}, "ushers and his shed"},
      {{"abcd", "bcde", "cdef", "bc"}, "abcdefabcdxbcdef"},
      {{"aaaa", "aaaaaaaa", "a"}, "aaaaaaaaaaab aaa"},
      {{"b" + std::string(500, 'a')}, run + "b" + run},
      {{"c" + periodic.substr(0, 999), periodic.substr(0, 999)}, periodic},
      {{std::string(300, 'a') + "b", "ab", "aab"}, run + "b" + run},
      {{std::string("\xff\0\x80tail", 7), std::string("\0\0", 2)},
       std::string("x\xff\0\x80tail\0\0\0", 11)},
      {{"none"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(Search(c.patterns, c.text), Naive(c.patterns, c.text));
  }
}

TEST(PatternSearch, AnEmptySetFindsNothing) {
  PatternSearch search;
  bool found = false;
  search.Find("text", [&](std::size_t, std::size_t, bool) { found = true; });
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace mask
