// The list that ListInstances reports: records that share every field but
// provider_id, name and status, kept as those three texts alone and written
// as JSON into one string of the exact size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hostprotocol/instance.h"

namespace hostprotocol {

class InstanceList {
 public:
  // common holds the fields that every record shares; its provider_id,
  // name and status are not used.
  explicit InstanceList(InstanceInfo common = {});

  void Add(std::string_view provider_id, std::string_view name, std::string_view status);
  void Clear();
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Record i, whole.
  InstanceInfo at(std::size_t i) const;

  // The JSON array of the records, byte for byte what base::json::Marshal
  // writes for them as a std::vector<InstanceInfo>.
  std::string ToJson() const;

 private:
  // Where a record's texts stand in text_: provider_id, name and status,
  // one after the other.
  struct Entry {
    std::size_t offset;
    std::size_t provider_id, name, status;
  };
  std::string_view ProviderID(const Entry& e) const;
  std::string_view Name(const Entry& e) const;
  std::string_view Status(const Entry& e) const;

  InstanceInfo common_;
  std::string text_;
  std::vector<Entry> entries_;
};

}  // namespace hostprotocol
