// The automaton: a trie of the patterns whose children are lists (the root's
// a table), failure links made breadth first, and at each node the longest
// long pattern and the first short one that end there.
#include "mask/pattern_search.h"

#include <limits>
#include <stdexcept>

namespace mask {

PatternSearch::PatternSearch(const std::vector<std::string_view>& patterns,
                             std::size_t short_size) {
  states_.emplace_back();
  for (std::string_view p : patterns) Insert(p, short_size);
  LinkFailures();
}

std::uint32_t PatternSearch::Child(std::uint32_t state, unsigned char byte) const {
  if (state == 0) return root_next_[byte];
  for (std::uint32_t c = states_[state].first_child; c != kNone; c = states_[c].next_sibling) {
    if (states_[c].byte == byte) return c;
  }
  return kNone;
}

std::uint32_t PatternSearch::AddChild(std::uint32_t state, unsigned char byte) {
  if (states_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("patterns too large to search");
  }
  auto child = static_cast<std::uint32_t>(states_.size());
  State s;
  s.byte = byte;
  s.next_sibling = states_[state].first_child;
  states_.push_back(s);
  states_[state].first_child = child;
  if (state == 0) root_next_[byte] = child;
  return child;
}

void PatternSearch::Insert(std::string_view pattern, std::size_t short_size) {
  std::uint32_t state = 0;
  for (char c : pattern) {
    auto byte = static_cast<unsigned char>(c);
    std::uint32_t next = Child(state, byte);
    state = next != kNone ? next : AddChild(state, byte);
  }
  if (pattern.size() < short_size) {
    states_[state].short_size = static_cast<unsigned char>(pattern.size());
  } else {
    states_[state].longest = static_cast<std::uint32_t>(pattern.size());
  }
}

// A child's failure is where its parent's failure goes on with its byte;
// what ends at the failure ends at the child too.
void PatternSearch::LinkFailures() {
  std::vector<std::uint32_t> queue;
  queue.reserve(states_.size());
  queue.push_back(0);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    std::uint32_t parent = queue[i];
    for (std::uint32_t c = states_[parent].first_child; c != kNone; c = states_[c].next_sibling) {
      State& child = states_[c];
      child.fail = parent == 0 ? 0 : Step(states_[parent].fail, child.byte);
      const State& fail = states_[child.fail];
      if (child.longest == 0) child.longest = fail.longest;
      child.short_out = child.short_size != 0 ? c : fail.short_out;
      queue.push_back(c);
    }
  }
}

std::uint32_t PatternSearch::Step(std::uint32_t state, unsigned char byte) const {
  for (;;) {
    std::uint32_t next = Child(state, byte);
    if (next != kNone || state == 0) return next;
    state = states_[state].fail;
  }
}

void PatternSearch::Find(
    std::string_view text,
    base::FunctionRef<void(std::size_t begin, std::size_t end, bool short_one)> found) const {
  if (states_.size() <= 1) return;
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    state = Step(state, static_cast<unsigned char>(text[i]));
    const State& s = states_[state];
    std::size_t end = i + 1;
    if (s.longest != 0) found(end - s.longest, end, false);
    for (std::uint32_t o = s.short_out; o != kNone; o = states_[states_[o].fail].short_out) {
      found(end - states_[o].short_size, end, true);
    }
  }
}

}  // namespace mask
