// The views, the one search of each, and the growing of marks: a mark only
// ever grows at its ends, so only the escapes at its ends are looked up.
#include "mask/marks.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace mask {
namespace {

bool IsWordByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
         b == '-' || b >= 0x80;
}

bool StandsAlone(std::string_view s, std::size_t begin, std::size_t end) {
  return (begin == 0 || !IsWordByte(s[begin - 1])) && (end == s.size() || !IsWordByte(s[end]));
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Adds r to found, whose last mark it joins when they meet: the marks of
// one view come in the order of their ends, so a run of occurrences costs
// one entry.
void AddMark(std::vector<ByteRange>& found, ByteRange r) {
  if (!found.empty() && r.first <= found.back().second && found.back().first <= r.second) {
    found.back().first = std::min(found.back().first, r.first);
    found.back().second = std::max(found.back().second, r.second);
  } else {
    found.push_back(r);
  }
}

// r grown to the whole UTF-8 characters of text that it cuts at its ends.
ByteRange WholeCharacters(ByteRange r, std::string_view text) {
  for (int k = 0; k < 3 && r.first > 0 && IsContinuation(text[r.first]); ++k) --r.first;
  for (int k = 0; k < 3 && r.second < text.size() && IsContinuation(text[r.second]); ++k) {
    ++r.second;
  }
  return r;
}

}  // namespace

std::vector<std::unique_ptr<DecodedText>> DecodeViews(std::string_view text, bool spaces) {
  using Kind = DecodedText::Kind;
  std::vector<std::unique_ptr<DecodedText>> views;
  if (text.size() > DecodedText::kMaxText) return views;
  // A view that reads as one already made (percent decoding of escapes and
  // escapes of percent decoding, often) holds no other secret.
  std::unordered_multimap<std::size_t, std::string_view> seen;
  auto is_new = [&seen](std::string_view t) {
    std::size_t hash = std::hash<std::string_view>{}(t);
    auto [first, last] = seen.equal_range(hash);
    if (std::any_of(first, last, [t](const auto& e) { return e.second == t; })) return false;
    seen.emplace(hash, t);
    return true;
  };
  is_new(text);
  // Breadth first: views[next] is the next one to decode further, and
  // depths[i] how many decodings views[i] lies below the text.
  std::vector<std::size_t> depths;
  std::size_t bytes_left = kMaxViewBytesPerByte * text.size();
  auto decode_all = [&](std::string_view from, const DecodedText* parent, std::size_t depth) {
    const bool percent_below =
        parent != nullptr && (parent->kind() == Kind::kPercent || parent->kind() == Kind::kForm);
    for (Kind kind : {Kind::kEscapes, Kind::kPercent, Kind::kForm, Kind::kBase64}) {
      // A view is at most as long as what it is decoded from.
      if (views.size() >= kMaxViews || from.size() > bytes_left) return;
      // A '+' that percent decoding made was written %2B; base64 inside
      // base64 is no encoding a platform uses.
      bool worth = kind == Kind::kEscapes   ? from.find('\\') != std::string_view::npos
                   : kind == Kind::kPercent ? from.find('%') != std::string_view::npos
                   : kind == Kind::kForm
                       ? spaces && !percent_below && from.find('+') != std::string_view::npos
                       : from.size() >= DecodedText::kMinBase64 &&
                             (parent == nullptr || parent->kind() != Kind::kBase64);
      if (!worth) continue;
      auto view = std::make_unique<DecodedText>(DecodedText::Decode(from, kind, parent));
      // A '+' read as a space is no escape: a form view counts without one.
      if (!view->decoded_any() && kind != Kind::kForm) continue;
      if (!is_new(view->text())) continue;
      bytes_left -= view->text().size();
      views.push_back(std::move(view));
      depths.push_back(depth);
    }
  };
  decode_all(text, nullptr, 1);
  for (std::size_t next = 0; next < views.size() && views.size() < kMaxViews; ++next) {
    // A form view differs from its percent view in spaces alone: what it
    // holds, that one holds too.
    if (depths[next] >= kMaxViewDepth || views[next]->kind() == Kind::kForm) continue;
    decode_all(views[next]->text(), views[next].get(), depths[next] + 1);
  }
  return views;
}

const std::vector<std::vector<ByteRange>>& EscapeIndex::Escapes() const {
  if (!escapes_) {
    escapes_.emplace();
    for (const auto& v : views_) {
      std::vector<ByteRange> sources = v->EscapeSources();
      if (!sources.empty()) escapes_->push_back(std::move(sources));
    }
  }
  return *escapes_;
}

const ByteRange* EscapeIndex::Holding(const std::vector<ByteRange>& list, std::size_t at) {
  auto next = std::upper_bound(list.begin(), list.end(), at,
                               [](std::size_t pos, const ByteRange& e) { return pos < e.first; });
  if (next == list.begin()) return nullptr;
  const ByteRange& e = *std::prev(next);
  return at < e.second ? &e : nullptr;
}

bool EscapeIndex::Cuts(ByteRange r) const {
  for (const auto& list : Escapes()) {
    const ByteRange* first = Holding(list, r.first);
    const ByteRange* last = Holding(list, r.second - 1);
    if ((first != nullptr && first->first < r.first) ||
        (last != nullptr && last->second > r.second))
      return true;
  }
  return false;
}

ByteRange EscapeIndex::Widen(ByteRange r) const {
  for (const auto& list : Escapes()) {
    if (const ByteRange* e = Holding(list, r.first)) r.first = std::min(r.first, e->first);
    if (const ByteRange* e = Holding(list, r.second - 1)) r.second = std::max(r.second, e->second);
  }
  return r;
}

Marks FindMarks(const PatternSearch& search, std::string_view text,
                const std::vector<std::unique_ptr<DecodedText>>& views,
                const EscapeIndex& escapes) {
  Marks marks;
  auto search_view = [&](std::string_view view, const DecodedText* decoded) {
    // Decoded base64 may be any bytes, where a short form would be found
    // by chance.
    const bool any_bytes = decoded != nullptr && decoded->FromBase64();
    search.Find(view, [&](std::size_t begin, std::size_t end, bool short_one) {
      if (short_one && (any_bytes || !StandsAlone(view, begin, end))) return;
      ByteRange r = decoded != nullptr ? decoded->Source(begin, end) : ByteRange{begin, end};
      if (r.first >= r.second) return;  // it fills no base64 digit alone
      // A short form that a decoded view reads otherwise is no word of
      // the text: the quote of \" is no quote standing alone.
      if (short_one && escapes.Cuts(r)) return;
      AddMark(short_one ? marks.short_forms : marks.long_forms, r);
    });
  };
  search_view(text, nullptr);
  for (const auto& v : views) search_view(v->text(), v.get());
  Join(marks.long_forms);
  Join(marks.short_forms);
  return marks;
}

void TakeWhole(std::vector<ByteRange>& marks, const EscapeIndex& escapes, std::string_view text) {
  std::size_t n = 0;  // marks[0, n) are whole, sorted and apart
  for (std::size_t i = 0; i < marks.size(); ++i) {
    ByteRange m = marks[i];
    for (;;) {
      // A whole mark that this one meets is taken in: the ends that stay
      // are whole.
      while (n > 0 && m.first <= marks[n - 1].second) {
        m = {std::min(m.first, marks[n - 1].first), std::max(m.second, marks[n - 1].second)};
        --n;
      }
      ByteRange grown = WholeCharacters(escapes.Widen(m), text);
      if (grown == m) break;
      m = grown;
    }
    marks[n++] = m;
  }
  marks.resize(n);
}

}  // namespace mask
