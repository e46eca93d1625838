// The compact instance list writes what the generic encoder writes for the
// same records, whatever the shared fields and the texts hold.
#include "hostprotocol/instance_list.h"

#include <gtest/gtest.h>

#include "json/codec.h"

namespace hostprotocol {
namespace {

struct Text {
  std::string provider_id, name, status;
};

TEST(InstanceList, WritesWhatTheEncoderWritesForTheSameRecords) {
  const InstanceInfo runner{.os_type = "linux", .os_arch = "amd64"};
  const InstanceInfo full{.os_type = "t",
                          .addresses = {{.address = "10.0.0.1", .type = "private"}},
                          .provider_fault = json::Bytes{"fault\xff"}};
  const std::vector<Text> texts = {
      {"garm-0a1b2c3d-r1", "r1", "running"},
      {"", "", ""},
      {"p", "", "unknown"},
      {"", "n<&>\"\\\n\x01\xe2\x80\xa8\xff", ""},
      {"\xf0\x9f\x98\x80 ok", "x", "s"},
      // Names that end their provider_id: one after an escape, one that
      // starts inside a rune of a provider_id that needs no escape.
      {"a\"b", "b", "running"},
      {"x\xc3\xa9", "\xa9", "running"},
  };
  for (const InstanceInfo& common : {InstanceInfo{}, runner, full}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, texts.size()}) {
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
      EXPECT_EQ(json, json::Marshal(records).value());
      ASSERT_EQ(list.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(json::Marshal(list.at(i)).value(), json::Marshal(records[i]).value());
      }
    }
  }
}

// A list longer than a piece leaves in pieces of about a piece's size that
// join to the same text, and writing stops at the first piece refused. Its
// texts fill several blocks of storage, one of them longer than a block, and
// its entries more than the first chunk; a copy holds the same records.
TEST(InstanceList, WritesALongListInPieces) {
  InstanceList list(InstanceInfo{.os_type = "linux"});
  std::vector<InstanceInfo> records;
  for (int i = 0; i < 20000; ++i) {
    std::string name = "runner-" + std::to_string(i);
    if (i % 4000 == 1) name += std::string(i == 4001 ? 2200 * 1024 : 300 * 1024, 'x');
    list.Add("garm-0a1b2c3d-" + name, name, i % 2 ? "running" : "unknown");
    records.push_back({.provider_id = "garm-0a1b2c3d-" + name,
                       .name = name,
                       .os_type = "linux",
                       .status = i % 2 ? "running" : "unknown"});
  }
  std::vector<std::string> pieces;
  EXPECT_TRUE(list.WriteJson([&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  }));
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), InstanceList::kPiece);
    }
    EXPECT_LT(pieces[i].size(), InstanceList::kPiece + 2 * 2300 * 1024);
    joined += pieces[i];
  }
  EXPECT_EQ(joined, json::Marshal(records).value());
  ASSERT_EQ(list.size(), records.size());
  for (std::size_t i : {0u, 1u, 2047u, 2048u, 4001u, 19999u}) {
    EXPECT_EQ(json::Marshal(list.at(i)).value(), json::Marshal(records[i]).value());
  }
  EXPECT_THROW(list.at(records.size()), std::out_of_range);
  InstanceList copy = list;
  EXPECT_EQ(copy.ToJson(), joined);

  int calls = 0;
  EXPECT_FALSE(list.WriteJson([&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);

  list.Clear();
  EXPECT_EQ(list.ToJson(), "[]");
  EXPECT_EQ(copy.size(), records.size());
}

}  // namespace
}  // namespace hostprotocol
