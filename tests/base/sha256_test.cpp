// SHA-256 against the published test vectors and the system's sha256sum
// values, around the block and padding boundaries.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Compares Sha256 with known digests, written as hex so that a mismatch can be read and set beside
// the output of other tools. The lengths are chosen around the 64-byte block, where padding
// changes shape.
std::string Hex(const std::array<std::uint8_t, 32>& digest) {
  std::string out;
  for (auto byte : digest) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    // The high half goes first, so the byte 0xe3 becomes "e3".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string data, want;
  };
  // Padding takes at least nine bytes, a marker and an eight-byte length: 55 + 9 = 64 fills one
  // block exactly, while 56 + 9 = 65 needs a second. The million bytes are 15625 whole blocks, so
  // their padding stands in a block of its own.
  for (const auto& c : {
           Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
           // 55, 56, 63, 64 and 65 bytes: one padding block or two.
           Case{std::string(55, 'a'),
                "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
           Case{std::string(56, 'a'),
                "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
           Case{std::string(63, 'a'),
                "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
           Case{std::string(64, 'a'),
                "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
           Case{std::string(65, 'a'),
                "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
           Case{std::string(1000000, 'a'),
                "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
       }) {
    // A failure names the length, as the data may be a million bytes long.
    EXPECT_EQ(Hex(Sha256(c.data)), c.want) << c.data.size() << " bytes";
  }
}

}  // namespace
}  // namespace base
