// simdjson's DOM tape as the reader walks it, kept apart from the reader's
// interface. json/reader.h includes it after the declarations that it builds
// on (Kind), for the walks that it inlines; include json/reader.h instead.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace json {

namespace internal::tape {

// One 64-bit word per element, the element's letter in the top byte, as
// simdjson's documentation sets the tape out. A string's word holds the
// offset of its text among the document's strings (a 32-bit length, then the
// bytes); an object's or array's word holds, in its low 32 bits, the index
// just past its closing word, and in the 24 bits above them the count of its
// entries (all 24 bits set: that many or more); a number takes a second word
// for its bits. json/internal/tape.cpp holds the letters to simdjson's own.
constexpr char kObject = '{';
constexpr char kArray = '[';
constexpr char kString = '"';
constexpr char kInt64 = 'l';
constexpr char kUint64 = 'u';
constexpr char kDouble = 'd';
constexpr char kTrue = 't';
constexpr char kFalse = 'f';
constexpr char kNull = 'n';
constexpr std::uint64_t kPayload = 0x00ffffffffffffffULL;
constexpr std::uint32_t kCountSaturated = 0xffffff;

constexpr char Letter(std::uint64_t word) { return static_cast<char>(word >> 56); }

// The kind of each element, indexed by its letter.
inline constexpr auto kKindOfLetter = [] {
  std::array<Kind, 128> kinds{};
  kinds[kObject] = Kind::kObject;
  kinds[kArray] = Kind::kArray;
  kinds[kString] = Kind::kString;
  kinds[kInt64] = kinds[kUint64] = kinds[kDouble] = Kind::kNumber;
  kinds[kTrue] = kinds[kFalse] = Kind::kBool;
  kinds[kNull] = Kind::kNull;
  return kinds;
}();

inline Kind KindAt(const std::uint64_t* words, std::uint32_t index) {
  return kKindOfLetter[Letter(words[index]) & 0x7f];
}

// The text of the string at index.
inline std::string_view StringAt(const std::uint64_t* words, const std::uint8_t* strings,
                                 std::uint32_t index) {
  const std::uint8_t* at = strings + (words[index] & kPayload);
  std::uint32_t size;
  std::memcpy(&size, at, sizeof size);
  return {reinterpret_cast<const char*>(at + sizeof size), size};
}

// The index just past the element at index, of kind kind.
inline std::uint32_t After(const std::uint64_t* words, std::uint32_t index, Kind kind) {
  if (kind == Kind::kObject || kind == Kind::kArray)
    return static_cast<std::uint32_t>(words[index]);
  return index + (kind == Kind::kNumber ? 2 : 1);
}

// The index of the closing word of the object or array at index: its
// entries lie between the two.
inline std::uint32_t ClosingIndex(const std::uint64_t* words, std::uint32_t index) {
  return static_cast<std::uint32_t>(words[index]) - 1;
}

// The count of elements of the array at index.
std::size_t ElementCount(const std::uint64_t* words, std::uint32_t index);

// The bits of the number at index.
template <class T>
T NumberBits(const std::uint64_t* words, std::uint32_t index) {
  T n;
  std::memcpy(&n, &words[index + 1], sizeof n);
  return n;
}

// The text of the element at index of a document that simdjson read from
// text, as written (the tape holds strings decoded).
std::string_view SourceText(std::string_view text, const std::uint64_t* words, std::uint32_t index);

}  // namespace internal::tape
}  // namespace json
