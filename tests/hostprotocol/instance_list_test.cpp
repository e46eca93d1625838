// The compact instance list writes what the generic encoder writes for the
// same records, whatever the shared fields and the texts hold.
#include "hostprotocol/instance_list.h"

#include <gtest/gtest.h>

#include "base/json_codec.h"

namespace hostprotocol {
namespace {

struct Text {
  std::string provider_id, name, status;
};

TEST(InstanceList, WritesWhatTheEncoderWritesForTheSameRecords) {
  const InstanceInfo runner{
      .os_type = "linux", .os_name = "lala", .os_version = "lalatest", .os_arch = "amd64"};
  const InstanceInfo full{.os_type = "t",
                          .addresses = {{.address = "10.0.0.1", .type = "private"}},
                          .provider_fault = base::json::Bytes{"fault\xff"}};
  const std::vector<Text> texts = {
      {"garm-0a1b2c3d-r1", "r1", "running"},
      {"", "", ""},
      {"p", "", "unknown"},
      {"", "n<&>\"\\\n\x01\xe2\x80\xa8\xff", ""},
      {"\xf0\x9f\x98\x80 ok", "x", "s"},
  };
  for (const InstanceInfo& common : {InstanceInfo{}, runner, full}) {
    for (std::size_t n : {0u, 1u, 2u, 5u}) {
      InstanceList list(common);
      std::vector<InstanceInfo> records;
      for (std::size_t i = 0; i < n; ++i) {
        const Text& t = texts[i];
        list.Add(t.provider_id, t.name, t.status);
        InstanceInfo info = common;
        info.provider_id = t.provider_id;
        info.name = t.name;
        info.status = t.status;
        records.push_back(info);
      }
      std::string json = list.ToJson();
      EXPECT_EQ(json, base::json::Marshal(records).value());
      ASSERT_EQ(list.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(base::json::Marshal(list.at(i)).value(), base::json::Marshal(records[i]).value());
      }
    }
  }
}

}  // namespace
}  // namespace hostprotocol
