// Page buffers: room of the size asked for or more, writable from end to
// end, a long one aligned to a huge page, moved without a copy.
#include "base/page_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace base {
namespace {

TEST(PageBuffer, GivesWritableRoomOfAtLeastTheSizeAsked) {
  struct Case {
    std::size_t asked, room;
    bool aligned;
  } cases[] = {
      {0, 0, false},
      {100, 100, false},
      {PageBuffer::kHugePage - 1, PageBuffer::kHugePage - 1, false},
      {PageBuffer::kHugePage, PageBuffer::kHugePage, true},
      {PageBuffer::kHugePage + 1, 2 * PageBuffer::kHugePage, true},
  };
  for (const auto& c : cases) {
    PageBuffer buffer(c.asked);
    ASSERT_EQ(buffer.size(), c.room) << c.asked;
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % PageBuffer::kHugePage, 0u);
    }
    if (buffer.size() == 0) continue;
    std::memset(buffer.data(), 'a', buffer.size());
    EXPECT_EQ(buffer.data()[0], 'a');
    EXPECT_EQ(buffer.data()[buffer.size() - 1], 'a');
  }
}

TEST(PageBuffer, MovesItsRoom) {
  for (std::size_t asked : {std::size_t{64}, PageBuffer::kHugePage}) {
    PageBuffer a(asked);
    a.data()[0] = 'x';
    char* room = a.data();
    PageBuffer b(std::move(a));
    EXPECT_EQ(b.data(), room);
    // What was moved from is left empty.
    EXPECT_EQ(a.data(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.size(), 0u);       // NOLINT(bugprone-use-after-move)
    PageBuffer c(16);
    c = std::move(b);
    EXPECT_EQ(c.data(), room);
    EXPECT_EQ(c.data()[0], 'x');
  }
}

}  // namespace
}  // namespace base
