// The compact instance list and its JSON: the members that every record
// shares are written once and copied into each record.
#include "hostprotocol/instance_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/json_codec.h"

namespace hostprotocol {
namespace {

// The members of info between the braces of its JSON object.
std::string Members(const InstanceInfo& info) {
  std::string text = base::json::Marshal(info).value_or("{}");
  return text.substr(1, text.size() - 2);
}

// A byte inside a UTF-8 sequence, not at its start.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

InstanceList::InstanceList(InstanceInfo common) : common_(std::move(common)) {
  common_.provider_id.clear();
  common_.name.clear();
  common_.status.clear();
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
  bool name_in_provider_id = provider_id.ends_with(name);
  std::size_t bytes = provider_id.size() + (name_in_provider_id ? 0 : name.size());
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
    if (blocks_.size() > kMax) throw std::length_error("InstanceList: too many texts");
    blocks_.emplace_back().reserve(std::max(kBlockBytes, bytes));
  }
  std::string& block = blocks_.back();
  Entry e{.block = static_cast<std::uint32_t>(blocks_.size() - 1),
          .offset = static_cast<std::uint32_t>(block.size()),
          .provider_id = static_cast<std::uint32_t>(provider_id.size()),
          .name = static_cast<std::uint32_t>(name.size()),
          .status = static_cast<std::uint32_t>(status_index),
          .name_in_provider_id = name_in_provider_id};
  block.append(provider_id);
  if (!e.name_in_provider_id) block.append(name);
  if (size() % kChunkEntries == 0) entries_.emplace_back().reserve(kChunkEntries);
  entries_.back().push_back(e);
}

void InstanceList::Clear() {
  entries_.clear();
  blocks_.clear();
  statuses_.clear();
}

std::string_view InstanceList::ProviderID(const Entry& e) const {
  return std::string_view(blocks_[e.block]).substr(e.offset, e.provider_id);
}

std::string_view InstanceList::Name(const Entry& e) const {
  std::size_t at = std::size_t{e.offset} + e.provider_id;
  if (e.name_in_provider_id) at -= e.name;
  return std::string_view(blocks_[e.block]).substr(at, e.name);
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
    base::json::AppendQuoted(quoted_statuses.emplace_back(), status);
  }

  // A record is written into the buffer whole, and the buffer handed on
  // once it holds a piece's worth.
  std::string out;
  out.reserve(kPiece + 1024);
  out += '[';
  for (std::size_t i = 0, n = size(); i < n; ++i) {
    const Entry& e = EntryAt(i);
    if (i != 0) out += ',';
    out += '{';
    // Each record's members, empty ones left out.
    bool first = true;
    auto key = [&](std::string_view name) {
      if (!first) out += ',';
      first = false;
      out += name;
    };
    auto shared = [&](const std::string& members) {
      if (members.empty()) return;
      if (!first) out += ',';
      first = false;
      out += members;
    };
    // A name that ends a provider_id that needed no escapes needs none
    // either when it starts a rune, and is copied as it is.
    bool plain_provider_id = false;
    if (e.provider_id != 0) {
      key(kProviderID);
      std::size_t start = out.size();
      base::json::AppendQuoted(out, ProviderID(e));
      plain_provider_id = out.size() - start == std::size_t{e.provider_id} + 2;
    }
    if (e.name != 0) {
      key(kName);
      std::string_view name = Name(e);
      if (e.name_in_provider_id && plain_provider_id && !IsContinuationByte(name[0])) {
        out += '"';
        out += name;
        out += '"';
      } else {
        base::json::AppendQuoted(out, name);
      }
    }
    shared(middle);
    if (!Status(e).empty()) {
      key(kStatus);
      out += quoted_statuses[e.status];
    }
    shared(tail);
    out += '}';
    if (out.size() >= kPiece) {
      if (!write(out)) return false;
      out.clear();
    }
  }
  out += ']';
  return write(out);
}

}  // namespace hostprotocol
