// Reading a descriptor to its end: the whole text whatever the size hint
// says, the bound and the byte past it, and a failed read in its words.
#include "base/read_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace base {
namespace {

// A file in memory holding text, read from its start.
int FileWith(const std::string& text) {
  int fd = ::memfd_create("read_all_test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(ReadAll, ReadsTheWholeTextWhateverTheHintSays) {
  const std::string big(300 * 1024, 'x');  // more than one round of room
  struct Case {
    std::string text;
    std::size_t hint;
  };
  for (const auto& c : {Case{.text = "abc", .hint = 3}, Case{.text = "abc", .hint = 0},
                        Case{.text = big, .hint = big.size()}, Case{.text = big, .hint = 10},
                        Case{.text = big, .hint = 0}, Case{.text = "", .hint = 0}}) {
    int fd = FileWith(c.text);
    auto got = ReadAll(fd, {.name = "f", .limit = 1 << 20, .size_hint = c.hint});
    ::close(fd);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(*got, c.text) << "size " << c.text.size() << ", hint " << c.hint;
  }
}

TEST(ReadAll, TakesATextThatFillsTheBoundAndRefusesOneByteMore) {
  for (std::size_t hint : {std::size_t{0}, std::size_t{10}, std::size_t{11}}) {
    int fd = FileWith(std::string(10, 'x'));
    auto full = ReadAll(fd, {.name = "f", .limit = 10, .size_hint = hint});
    ::close(fd);
    ASSERT_TRUE(full.has_value()) << full.error().Text();
    EXPECT_EQ(full->size(), 10u);

    fd = FileWith(std::string(11, 'x'));
    auto over = ReadAll(fd, {.name = "f", .limit = 10, .size_hint = hint});
    // Only the byte that tells is read.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 11);
    ::close(fd);
    ASSERT_FALSE(over.has_value());
    EXPECT_TRUE(Is(over.error(), ErrInputTooLarge()));
  }
}

TEST(ReadAll, AFailedReadNamesWhatWasRead) {
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  OperationContext ctx;
  for (const OperationContext* c : std::initializer_list<const OperationContext*>{nullptr, &ctx}) {
    auto got = ReadAll(fd, {.name = "the root", .limit = 10, .ctx = c});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), "read the root: is a directory");
  }
  ::close(fd);
}

}  // namespace
}  // namespace base
