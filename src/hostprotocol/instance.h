// The instance record that the provider writes back to GARM: what it reports
// of one runner.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "json/codec.h"

namespace hostprotocol {

// Pairs plain records with JsonFields overloads that give the codec each key, its member and
// whether an empty value is left out. The pointer argument only selects the overload and is never
// read.
struct InstanceAddress {
  std::string address;
  std::string type;
};

constexpr auto JsonFields(const InstanceAddress*) {
  using json::Field;
  return std::tuple{Field("address", &InstanceAddress::address),
                    Field("type", &InstanceAddress::type)};
}

// The instance as this provider reports it to GARM.
struct InstanceInfo {
  std::string provider_id;
  std::string name;
  std::string os_type;
  std::string os_name;
  std::string os_version;
  std::string os_arch;
  std::vector<InstanceAddress> addresses;
  std::string status;
  json::Bytes provider_fault;
};

constexpr auto JsonFields(const InstanceInfo*) {
  using json::Field;
  using json::kOmitEmpty;
  using T = InstanceInfo;
  // InstanceList::WriteJson repeats this order by hand, with status and provider_fault last, so a
  // member added after status would come before it in a list. It also relies on kOmitEmpty: the
  // cleared provider_id, name and status must vanish from the shared text, or their keys would
  // appear twice.
  return std::tuple{Field("provider_id", &T::provider_id, kOmitEmpty),
                    Field("name", &T::name, kOmitEmpty),
                    Field("os_type", &T::os_type, kOmitEmpty),
                    Field("os_name", &T::os_name, kOmitEmpty),
                    Field("os_version", &T::os_version, kOmitEmpty),
                    Field("os_arch", &T::os_arch, kOmitEmpty),
                    Field("addresses", &T::addresses, kOmitEmpty),
                    Field("status", &T::status, kOmitEmpty),
                    Field("provider_fault", &T::provider_fault, kOmitEmpty)};
}

}  // namespace hostprotocol
