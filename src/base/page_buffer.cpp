// Page buffers: a mapping aligned to a huge page is made by mapping one huge
// page more than asked for and unmapping what lies outside the aligned part.
#include "base/page_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace base {

PageBuffer::PageBuffer(std::size_t bytes) {
  if (bytes < kHugePage) {
    data_ = new char[bytes];
    size_ = bytes;
    return;
  }
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  std::size_t room = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  std::size_t span = room + kHugePage;
  void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(p, aligned - start);
  if (std::uintptr_t end = start + span; end > aligned + room) {
    munmap(reinterpret_cast<void*>(aligned + room), end - (aligned + room));
  }
  // Without transparent huge pages the room is still good, in small pages.
  (void)madvise(reinterpret_cast<void*>(aligned), room, MADV_HUGEPAGE);
  data_ = reinterpret_cast<char*>(aligned);
  size_ = room;
  mapped_ = true;
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

PageBuffer::~PageBuffer() { Free(); }

void PageBuffer::Free() noexcept {
  if (mapped_) {
    munmap(data_, size_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

}  // namespace base
