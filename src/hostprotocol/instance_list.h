// The list that ListInstances reports: records that share every field but
// provider_id, name and status, kept as those three texts alone and written
// as JSON piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"
#include "base/page_buffer.h"
#include "hostprotocol/instance.h"

namespace hostprotocol {

class InstanceList {
 public:
  // common holds the fields that every record shares; its provider_id,
  // name and status are not used.
  explicit InstanceList(InstanceInfo common = {});
  // A copy holds the same records, in room of its own.
  InstanceList(const InstanceList& other);
  InstanceList& operator=(const InstanceList& other);
  InstanceList(InstanceList&&) noexcept = default;
  InstanceList& operator=(InstanceList&&) noexcept = default;
  ~InstanceList() = default;

  // A record's texts are kept once each: a name that ends its provider_id
  // is not stored again, and each distinct status is stored once. Throws
  // std::length_error, as std::string does, for a text of 4 GiB or more.
  void Add(std::string_view provider_id, std::string_view name, std::string_view status);
  void Clear();
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Record i, whole.
  InstanceInfo at(std::size_t i) const;

  // The JSON array of the records, byte for byte what json::Marshal
  // writes for them as a std::vector<InstanceInfo>.
  std::string ToJson() const;
  // The same text handed to write in pieces of about kPiece bytes, in
  // order, so that a long list is never held whole; writing stops at the
  // first piece for which write gives false. Gives whether every piece was
  // taken.
  static constexpr std::size_t kPiece = 256 * 1024;
  bool WriteJson(base::FunctionRef<bool(std::string_view piece)> write) const;

 private:
  // A record's texts: provider_id at offset in block, then its name unless
  // the name is the end of provider_id, and the index of its status.
  struct Entry {
    std::uint32_t block;
    std::uint32_t offset;
    std::uint32_t provider_id;
    std::uint32_t name;
    std::uint32_t status;
    bool name_in_provider_id;
  };
  // Texts and entries are kept in blocks that are filled within the room
  // they were given, so that a growing list never copies what it holds.
  // The first block of texts and the first chunk of entries are small, for
  // the short lists; each later one fills a huge page.
  struct TextBlock {
    base::PageBuffer room;
    std::size_t used = 0;
  };
  static constexpr std::size_t kFirstBlockBytes = 64 << 10;
  static constexpr std::size_t kBlockBytes = base::PageBuffer::kHugePage;
  static constexpr std::size_t kFirstChunkEntries = 2048;
  static constexpr std::size_t kChunkEntries = base::PageBuffer::kHugePage / sizeof(Entry);
  static Entry* Entries(const base::PageBuffer& chunk) {
    return std::launder(reinterpret_cast<Entry*>(chunk.data()));
  }
  // Where entry i lies: its chunk, and its place in the chunk.
  struct Slot {
    std::size_t chunk, index;
  };
  static Slot SlotOf(std::size_t i) {
    if (i < kFirstChunkEntries) return {0, i};
    i -= kFirstChunkEntries;
    return {1 + i / kChunkEntries, i % kChunkEntries};
  }
  const Entry& EntryAt(std::size_t i) const {
    Slot slot = SlotOf(i);
    return Entries(chunks_[slot.chunk])[slot.index];
  }
  std::string_view ProviderID(const Entry& e) const;
  std::string_view Name(const Entry& e) const;
  std::string_view Status(const Entry& e) const { return statuses_[e.status]; }

  InstanceInfo common_;
  std::vector<TextBlock> blocks_;
  std::vector<std::string> statuses_;
  std::vector<base::PageBuffer> chunks_;  // of entries, the last one filling
  std::size_t size_ = 0;
};

}  // namespace hostprotocol
