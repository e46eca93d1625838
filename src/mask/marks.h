// Where a text holds secrets: the views a secret may hide in (the text and
// its decodings), the search of all of them for every form of every secret,
// and the marks that this gives on the text's bytes, grown to whole escapes
// and characters. Each step is linear in the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "mask/decoded_text.h"
#include "mask/pattern_search.h"

namespace mask {

// The most views of one text, how deep they nest (a JSON string inside a
// JSON text quoted in an error text is three), and how many times the
// text's size they may hold in all, so that a text made to give many views
// costs a bounded multiple of itself.
inline constexpr std::size_t kMaxViews = 24;
inline constexpr std::size_t kMaxViewDepth = 4;
inline constexpr std::size_t kMaxViewBytesPerByte = 8;

// The decodings of a text that a secret may hide in, each where it reads
// the text otherwise, and the decodings of those, as a platform nests them:
// JSON escapes, percent and form encoding, base64. Form encoding differs
// from percent encoding in its spaces alone, so it is made only when spaces
// is true. Each view is at most as long as the text it was decoded from.
std::vector<std::unique_ptr<DecodedText>> DecodeViews(std::string_view text, bool spaces);

// The escapes that views decoded, in the text's offsets.
// Made at the first question, as most texts hold no secret to ask about.
class EscapeIndex {
 public:
  // views must outlive it.
  explicit EscapeIndex(const std::vector<std::unique_ptr<DecodedText>>& views) : views_(views) {}
  // Whether r takes part of an escape and not all of it: the bytes found
  // are then not the characters that the escape stands for.
  bool Cuts(ByteRange r) const;
  // r grown by the escapes that it cuts at either end, once.
  ByteRange Widen(ByteRange r) const;

 private:
  // The escape of list that holds the byte at, or null.
  static const ByteRange* Holding(const std::vector<ByteRange>& list, std::size_t at);
  const std::vector<std::vector<ByteRange>>& Escapes() const;

  const std::vector<std::unique_ptr<DecodedText>>& views_;
  mutable std::optional<std::vector<std::vector<ByteRange>>> escapes_;  // one sorted list a view
};

// Marks, sorted and apart: those of long forms, which in JSON take whole
// numbers and literals, and those of short forms (whole words only), which
// take strings only, so that a password "1" leaves the number 1 alone.
struct Marks {
  std::vector<ByteRange> long_forms;
  std::vector<ByteRange> short_forms;
};

// Searches text and each of its views for the patterns of search. A short
// form counts where it stands as a whole word and cuts no escape.
Marks FindMarks(const PatternSearch& search, std::string_view text,
                const std::vector<std::unique_ptr<DecodedText>>& views, const EscapeIndex& escapes);

// Grows each of marks (sorted and apart) until it cuts no escape and no
// UTF-8 character of text in two, joining those that then meet.
void TakeWhole(std::vector<ByteRange>& marks, const EscapeIndex& escapes, std::string_view text);

// Sorts items by where their ranges start and joins those whose ranges
// overlap or touch, the first of them taking the others in; range_of(item)
// is the item's range, to read and to grow.
template <class T, class RangeOf>
void Join(std::vector<T>& items, RangeOf range_of) {
  std::sort(items.begin(), items.end(),
            [&](const T& a, const T& b) { return range_of(a).first < range_of(b).first; });
  std::size_t n = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (n > 0 && range_of(items[i]).first <= range_of(items[n - 1]).second) {
      ByteRange& last = range_of(items[n - 1]);
      last.second = std::max(last.second, range_of(items[i]).second);
    } else {
      items[n++] = items[i];
    }
  }
  items.resize(n);
}

inline void Join(std::vector<ByteRange>& ranges) {
  Join(ranges, [](auto& r) -> auto& { return r; });
}

}  // namespace mask
