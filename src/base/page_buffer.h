// Room for data that is written once from its start on and kept whole until
// it is freed, such as the texts of a long list.
#pragma once

#include <cstddef>

namespace base {

// A fixed amount of writable room. Room of kHugePage bytes or more is mapped
// in whole huge pages and marked for the system's transparent huge pages,
// so that filling it takes one page fault per 2 MiB where the system grants
// them, rather than one per 4 KiB (for a list of 100,000 runners, most of
// the process's page faults). Less room comes from the heap.
class PageBuffer {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  PageBuffer() = default;
  // At least bytes of room; throws std::bad_alloc when there is none.
  explicit PageBuffer(std::size_t bytes);
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();

  char* data() const { return data_; }
  // The room, in bytes.
  std::size_t size() const { return size_; }

 private:
  void Free() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace base
