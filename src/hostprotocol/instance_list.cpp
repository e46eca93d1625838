// The compact instance list and its JSON: the members that every record
// shares are written once and copied into each record.
#include "hostprotocol/instance_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "json/codec.h"

namespace hostprotocol {
namespace {

// The members of info between the braces of its JSON object.
std::string Members(const InstanceInfo& info) {
  std::string text = json::Marshal(info).value_or("{}");
  return text.substr(1, text.size() - 2);
}

// Room for s quoted: the most it can take when short, else what it takes,
// so that a long text does not reserve six times its size.
std::size_t QuotedRoom(std::string_view s) {
  constexpr std::size_t kShort = 4096;
  return s.size() <= kShort ? json::MaxQuotedSize(s.size()) : json::QuotedSize(s);
}

// A byte inside a UTF-8 sequence, not at its start.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

InstanceList::InstanceList(InstanceInfo common) : common_(std::move(common)) {
  common_.provider_id.clear();
  common_.name.clear();
  common_.status.clear();
}

InstanceList::InstanceList(const InstanceList& other) : common_(other.common_) {
  for (std::size_t i = 0; i < other.size(); ++i) {
    const Entry& e = other.EntryAt(i);
    Add(other.ProviderID(e), other.Name(e), other.Status(e));
  }
}

InstanceList& InstanceList::operator=(const InstanceList& other) {
  if (this != &other) *this = InstanceList(other);
  return *this;
}

void InstanceList::Add(std::string_view provider_id, std::string_view name,
                       std::string_view status) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (provider_id.size() > kMax || name.size() > kMax) {
    throw std::length_error("InstanceList: text too long");
  }
  std::size_t status_index = 0;
  while (status_index < statuses_.size() && statuses_[status_index] != status) ++status_index;
  if (status_index == statuses_.size()) {
    if (status_index > kMax) throw std::length_error("InstanceList: too many statuses");
    statuses_.emplace_back(status);
  }
  // A name that is a view of provider_id's end (as a runner's is) needs no
  // comparison.
  bool name_in_provider_id =
      (name.size() <= provider_id.size() &&
       name.data() + name.size() == provider_id.data() + provider_id.size()) ||
      provider_id.ends_with(name);
  std::size_t bytes = provider_id.size() + (name_in_provider_id ? 0 : name.size());
  Slot slot = SlotOf(size_);
  if (slot.chunk == chunks_.size()) {
    // A later chunk takes a whole huge page, which kChunkEntries fill.
    chunks_.emplace_back(slot.chunk == 0 ? kFirstChunkEntries * sizeof(Entry)
                                         : base::PageBuffer::kHugePage);
  }
  if (blocks_.empty() || blocks_.back().room.size() - blocks_.back().used < bytes) {
    if (blocks_.size() > kMax) throw std::length_error("InstanceList: too many texts");
    std::size_t room = blocks_.empty() ? kFirstBlockBytes : kBlockBytes;
    blocks_.push_back({.room = base::PageBuffer(std::max(room, bytes))});
  }
  TextBlock& block = blocks_.back();
  Entry e{.block = static_cast<std::uint32_t>(blocks_.size() - 1),
          .offset = static_cast<std::uint32_t>(block.used),
          .provider_id = static_cast<std::uint32_t>(provider_id.size()),
          .name = static_cast<std::uint32_t>(name.size()),
          .status = static_cast<std::uint32_t>(status_index),
          .name_in_provider_id = name_in_provider_id};
  char* at = block.room.data() + block.used;
  if (!provider_id.empty()) std::memcpy(at, provider_id.data(), provider_id.size());
  if (!name_in_provider_id) std::memcpy(at + provider_id.size(), name.data(), name.size());
  block.used += bytes;
  std::construct_at(Entries(chunks_[slot.chunk]) + slot.index, e);
  ++size_;
}

void InstanceList::Clear() {
  chunks_.clear();
  blocks_.clear();
  statuses_.clear();
  size_ = 0;
}

std::string_view InstanceList::ProviderID(const Entry& e) const {
  return {blocks_[e.block].room.data() + e.offset, e.provider_id};
}

std::string_view InstanceList::Name(const Entry& e) const {
  std::size_t at = std::size_t{e.offset} + e.provider_id;
  if (e.name_in_provider_id) at -= e.name;
  return {blocks_[e.block].room.data() + at, e.name};
}

InstanceInfo InstanceList::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("InstanceList::at: no record " + std::to_string(i));
  const Entry& e = EntryAt(i);
  InstanceInfo info = common_;
  info.provider_id = ProviderID(e);
  info.name = Name(e);
  info.status = Status(e);
  return info;
}

std::string InstanceList::ToJson() const {
  std::string out;
  WriteJson([&](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

bool InstanceList::WriteJson(base::FunctionRef<bool(std::string_view piece)> write) const {
  // Member order as the record's field list has it: provider_id and name,
  // the shared members up to the addresses, status, the provider fault.
  InstanceInfo before = common_;
  before.provider_fault = {};
  InstanceInfo after;
  after.provider_fault = common_.provider_fault;
  const std::string middle = Members(before);
  const std::string tail = Members(after);
  constexpr std::string_view kProviderID = "\"provider_id\":";
  constexpr std::string_view kName = "\"name\":";
  constexpr std::string_view kStatus = "\"status\":";

  // Each distinct status is quoted once.
  std::vector<std::string> quoted_statuses;
  quoted_statuses.reserve(statuses_.size());
  for (const std::string& status : statuses_) {
    json::AppendQuoted(quoted_statuses.emplace_back(), status);
  }

  // A record is written into the buffer whole, in room reserved for it
  // beforehand, and the buffer handed on once it holds a piece's worth.
  std::string out;
  out.reserve(kPiece + 1024);
  out += '[';
  for (std::size_t i = 0, n = size(); i < n; ++i) {
    const Entry& e = EntryAt(i);
    std::string_view provider_id = ProviderID(e);
    std::string_view name = Name(e);
    const std::string& status = quoted_statuses[e.status];
    std::size_t most = 3 + kProviderID.size() + QuotedRoom(provider_id) + 1 + kName.size() +
                       QuotedRoom(name) + 1 + middle.size() + 1 + kStatus.size() + status.size() +
                       1 + tail.size();
    std::size_t used = out.size();
    out.resize_and_overwrite(used + most, [&](char* buffer, std::size_t) {
      char* at = buffer + used;
      auto put = [&](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
      };
      if (i != 0) *at++ = ',';
      *at++ = '{';
      // Each record's members, empty ones left out.
      bool first = true;
      auto member = [&](std::string_view text) {
        if (!first) *at++ = ',';
        first = false;
        put(text);
      };
      // A name that ends a provider_id that needed no escapes needs none
      // either when it starts a rune, and is copied as it is.
      bool plain_provider_id = false;
      if (!provider_id.empty()) {
        member(kProviderID);
        char* start = at;
        at = json::WriteQuoted(at, provider_id);
        plain_provider_id = static_cast<std::size_t>(at - start) == provider_id.size() + 2;
      }
      if (!name.empty()) {
        member(kName);
        if (e.name_in_provider_id && plain_provider_id && !IsContinuationByte(name[0])) {
          *at++ = '"';
          put(name);
          *at++ = '"';
        } else {
          at = json::WriteQuoted(at, name);
        }
      }
      if (!middle.empty()) member(middle);
      if (!Status(e).empty()) {
        member(kStatus);
        put(status);
      }
      if (!tail.empty()) member(tail);
      *at++ = '}';
      return static_cast<std::size_t>(at - buffer);
    });
    if (out.size() >= kPiece) {
      if (!write(out)) return false;
      out.clear();
    }
  }
  out += ']';
  return write(out);
}

}  // namespace hostprotocol
