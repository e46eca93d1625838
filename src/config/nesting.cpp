// The nesting bound: a small scanner that skips strings and comments and
// follows keys, headers, inline tables and arrays well enough to count
// levels. It errs towards counting more, never fewer, on malformed text.
#include "config/nesting.h"

#include <string>
#include <vector>

namespace config::detail {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  base::Status Run() {
    StartLine();
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        if (stack_.empty()) {
          if (auto st = Check(Depth()); !st) return st;
          StartLine();
        }
        continue;
      }
      if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      if (c == '"' || c == '\'') {
        SkipString(c);
        continue;
      }
      if (auto st = Structure(c); !st) return st;
      ++pos_;
    }
    return Check(Depth());
  }

 private:
  enum class Mode { kLineStart, kKey, kHeader, kValue };
  struct Level {
    bool table;         // an inline table, else an array
    std::size_t depth;  // depth of the values directly inside
  };

  void StartLine() {
    mode_ = Mode::kLineStart;
    base_ = header_depth_;
    segments_ = 1;
  }

  std::size_t Depth() const { return mode_ == Mode::kValue ? value_depth_ : base_ + segments_; }

  base::Status Check(std::size_t depth) const {
    if (depth <= kMaxNesting) return {};
    return base::Fail("toml: line " + std::to_string(line_) +
                      ": keys, tables and arrays are nested more than " +
                      std::to_string(kMaxNesting) + " levels deep");
  }

  base::Status Structure(char c) {
    if (c == ' ' || c == '\t' || c == '\r') return {};
    if (mode_ == Mode::kLineStart) {
      if (c == '[') {
        mode_ = Mode::kHeader;
        base_ = 0;
        segments_ = 1;
        return {};
      }
      mode_ = Mode::kKey;
    }
    switch (mode_) {
      case Mode::kHeader:
        if (c == '.') ++segments_;
        if (c == '[') ++segments_;  // an array of tables adds a level
        if (c == ']') {
          header_depth_ = base_ + segments_;
          if (auto st = Check(header_depth_); !st) return st;
          mode_ = Mode::kValue;
          value_depth_ = header_depth_;
        }
        return {};
      case Mode::kKey:
        if (c == '}' || c == ']') return Value(c);  // an empty inline table
        if (c == '.') ++segments_;
        if (c == '=') {
          value_depth_ = base_ + segments_;
          mode_ = Mode::kValue;
          return Check(value_depth_);
        }
        return {};
      default:
        return Value(c);
    }
  }

  base::Status Value(char c) {
    if (c == '{' || c == '[') {
      std::size_t inner = value_depth_ + (c == '[' ? 1 : 0);
      stack_.push_back({c == '{', inner});
      if (c == '{') EnterKey(inner);
      value_depth_ = inner;
      return Check(inner);
    }
    if (c == ',' && !stack_.empty()) {
      if (stack_.back().table)
        EnterKey(stack_.back().depth);
      else
        value_depth_ = stack_.back().depth;
      return {};
    }
    if ((c == '}' || c == ']') && !stack_.empty()) {
      stack_.pop_back();
      mode_ = Mode::kValue;
      value_depth_ = stack_.empty() ? header_depth_ : stack_.back().depth;
    }
    return {};
  }

  void EnterKey(std::size_t base) {
    mode_ = Mode::kKey;
    base_ = base;
    segments_ = 1;
  }

  // Skips a basic or literal string, single- or multi-line. A quoted key
  // is skipped the same way, so the dots inside it do not count.
  void SkipString(char quote) {
    if (mode_ == Mode::kLineStart) mode_ = Mode::kKey;
    bool escapes = quote == '"';
    bool multi = text_.substr(pos_, 3) == std::string(3, quote);
    pos_ += multi ? 3 : 1;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (escapes && c == '\\') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++line_;
        pos_ += 2;
        continue;
      }
      if (c == '\n') {
        if (!multi) return;  // unterminated; the parser reports it
        ++line_;
      }
      if (c == quote) {
        if (!multi) {
          ++pos_;
          return;
        }
        if (text_.substr(pos_, 3) == std::string(3, quote)) {
          pos_ += 3;
          // Up to two more quotes belong to the content.
          for (int i = 0; i < 2 && pos_ < text_.size() && text_[pos_] == quote; ++i) ++pos_;
          return;
        }
      }
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  Mode mode_ = Mode::kLineStart;
  std::size_t header_depth_ = 0;  // depth of the current [table]
  std::size_t base_ = 0;          // depth the current key starts from
  std::size_t segments_ = 1;      // parts of the current key so far
  std::size_t value_depth_ = 0;
  std::vector<Level> stack_;
};

}  // namespace

base::Status CheckNesting(std::string_view text) { return Scanner(text).Run(); }

}  // namespace config::detail
