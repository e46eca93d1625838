// Finding many byte strings in a text in one pass (Aho-Corasick): the time
// is linear in the text and in the patterns, whatever they hold, so that a
// secret that a platform chooses cannot make the masking of a long text
// slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/function_ref.h"

namespace mask {

class PatternSearch {
 public:
  // Builds the automaton of patterns (none empty, none twice). A pattern
  // shorter than short_size is a short one: each of its occurrences is
  // given; of the others only the longest that ends at a byte, as each
  // shorter one that ends there lies inside it.
  PatternSearch(const std::vector<std::string_view>& patterns, std::size_t short_size);
  PatternSearch() = default;

  // Calls found(begin, end, short) for the occurrences in text, in the order
  // of their ends, short ones after the long one that ends with them.
  void Find(
      std::string_view text,
      base::FunctionRef<void(std::size_t begin, std::size_t end, bool short_one)> found) const;

 private:
  static constexpr std::uint32_t kNone = 0;  // the root: no pattern ends there

  // A node of the trie of the patterns, its children a list.
  struct State {
    std::uint32_t first_child = kNone;
    std::uint32_t next_sibling = kNone;
    std::uint32_t fail = 0;           // the longest proper suffix that is a node
    std::uint32_t longest = 0;        // the longest long pattern ending here, or 0
    std::uint32_t short_out = kNone;  // the nearest node on the fail chain ending a short one
    unsigned char byte = 0;
    unsigned char short_size = 0;  // the short pattern ending here, or 0
  };

  std::uint32_t Child(std::uint32_t state, unsigned char byte) const;
  std::uint32_t AddChild(std::uint32_t state, unsigned char byte);
  void Insert(std::string_view pattern, std::size_t short_size);
  void LinkFailures();
  std::uint32_t Step(std::uint32_t state, unsigned char byte) const;

  std::vector<State> states_;
  std::uint32_t root_next_[256] = {};  // the root's children by byte
};

}  // namespace mask
