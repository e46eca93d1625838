// The rules by which the provider makes app names and picks platform objects
// by name, and the status it reports for a platform state.
#include "provider/naming.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>

#include "base/unicode.h"
#include "testing/status_matchers.h"

namespace provider {
namespace {

TEST(AppName, PoolPartThenTheLowerCasedInstanceName) {
  struct Case {
    std::string pool_id, instance, want;
  };
  for (const auto& c : {
           // GARM's pools: a UUID keeps its first 8 bytes.
           Case{.pool_id = "0a1b2c3d-aaaa-bbbb-cccc-dddddddddddd",
           .instance = "Runner-A",
           .want = "garm-0a1b2c3d-runner-a"},
           Case{.pool_id = "a3f9c2d1-5b6e-4c1a-9d2f-7e8b0c4a1f35",
           .instance = "garm-JBUXUFS8YKYT",
           .want = "garm-a3f9c2d1-garm-jbuxufs8ykyt"},
           Case{.pool_id = "0a1b2c3d-aaaa-bbbb-cccc-dddddddddddd",
           .instance = "RÜNNER Σ",
           .want = "garm-0a1b2c3d-rünner σ"},
           // Any other pool ID: "s" and SHA-256 of the whole ID in base32.
           Case{.pool_id = "a", .instance = "x", .want = "garm-szklycewkdo64v6wc-x"},
           Case{.pool_id = "abcdefgh", .instance = "x", .want = "garm-strlmyuntotb3uges-x"},
           Case{.pool_id = "0123456789abcdef",
           .instance = "Runner-A",
           .want = "garm-st6pvcepxwj5hqhy7-runner-a"},
       }) {
    SCOPED_TRACE(c.pool_id + " " + c.instance);
    auto name = AppName(c.pool_id, c.instance);
    ASSERT_OK(name);
    EXPECT_EQ(*name, c.want);
    EXPECT_TRUE(IsRunnerName(*name));
    // GARM's instance name follows "garm-", the tag and "-".
    EXPECT_EQ(InstanceNameOf(*name), base::ToLower(c.instance));
  }

  auto empty = AppName("", "x");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Text(), "the pool ID is empty; runner names are made from it");
}

// GARM's scale sets pass "<scale set name>-<entity id>": two of one entity
// share their first 8 bytes, and so would list and delete each other's
// runners under names made of them. Only the canonical lower-case UUID
// keeps its bytes; whatever differs from it by one byte is hashed.
TEST(PoolNamePrefix, OnlyACanonicalLowerCaseUUIDKeepsItsFirstBytes) {
  struct Case {
    std::string pool_id, want;
  };
  for (const auto& c : {
           Case{.pool_id = "ubuntu-22-x64-2d9e8f2a-4b1c-4e5f-9a0b-1c2d3e4f5a6b",
          .want = "garm-sqjntl5gsa45u7d7n-"},
           Case{.pool_id = "ubuntu-22-arm-2d9e8f2a-4b1c-4e5f-9a0b-1c2d3e4f5a6b",
           .want = "garm-spnm2fq6dtq5fwoij-"},
           // Its 32-bit FNV-1a was a3f9c2d1, a pool's first 8 bytes.
           Case{.pool_id = "ubuntu-22-x64-cpb47lx", .want = "garm-sx5rnrt45vljgey5o-"},
           Case{.pool_id = "2d9e8f2a-4b1c-4e5f-9a0b-1c2d3e4f5a6b", .want = "garm-2d9e8f2a-"},
           Case{.pool_id = "ffffffff-ffff-ffff-ffff-ffffffffffff", .want = "garm-ffffffff-"},
           Case{.pool_id = "00000000-0000-0000-0000-000000000000", .want = "garm-00000000-"},
           // Upper-case digits, a digit beyond f, a dash moved, one digit more
           // or fewer, and braces.
           Case{.pool_id = "0A1B2C3D-AAAA-BBBB-CCCC-DDDDDDDDDDDD",
           .want = "garm-si25mxi4hzlciqsjy-"},
           Case{.pool_id = "0a1b2c3d-aaaa-bbbb-cccc-dddddddddddg",
           .want = "garm-sersddq3pdhp3ojso-"},
           Case{.pool_id = "0a1b2c3da-aaa-bbbb-cccc-dddddddddddd",
           .want = "garm-sexjepery4s3hd4mh-"},
           Case{.pool_id = "0a1b2c3d-aaaa-bbbb-cccc-ddddddddddddd",
           .want = "garm-syh2ityrpm5jbgbb4-"},
           Case{.pool_id = "0a1b2c3d-aaaa-bbbb-cccc-ddddddddddd",
           .want = "garm-sgviusuy5db25hk2g-"},
           Case{.pool_id = "{0a1b2c3d-aaaa-bbbb-cccc-dddddddddddd}",
           .want = "garm-sr4aiakrqz7tigmrl-"},
           Case{.pool_id = "0a1b2c3d-aaaa-bbbb-cccc-dddd-ddddddd",
           .want = "garm-slx4azv2qrohlydji-"},
       }) {
    SCOPED_TRACE(c.pool_id);
    auto prefix = PoolNamePrefix(c.pool_id);
    ASSERT_OK(prefix);
    EXPECT_EQ(*prefix, c.want);
  }
}

// A pool lists the names that begin with its prefix: a scale set's may
// never be a UUID's nor begin one ("garm-" + 8 hexadecimal digits + "-"),
// and many scale sets of one entity each get their own.
TEST(PoolNamePrefix, AScaleSetsNeverEqualsOrBeginsAPoolsAndTheyDiffer) {
  const std::regex uuid_prefix("garm-[0-9a-f]{8}-");
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    const std::string id = "set-" + std::to_string(i) + "-2d9e8f2a-4b1c-4e5f-9a0b-1c2d3e4f5a6b";
    auto prefix = PoolNamePrefix(id);
    ASSERT_OK(prefix);
    ASSERT_FALSE(std::regex_match(prefix->substr(0, 14), uuid_prefix)) << id << " " << *prefix;
    ASSERT_TRUE(IsRunnerName(*prefix + "x")) << *prefix;
    ASSERT_TRUE(seen.insert(*prefix).second) << id;
  }
}

// RemoveAllInstances deletes what passes this test: a name that AppName
// could have made, with an instance name after the pool part.
TEST(IsRunnerName, WantsThePoolPartAndAnInstanceName) {
  struct Case {
    std::string name;
    bool runner;
  };
  for (const auto& c : {
           Case{.name = "garm-0a1b2c3d-r1", .runner = true},
           Case{.name = "garm-0a1b-c3d-x", .runner = true},
           Case{.name = "garm-0a1b2c3d--", .runner = true},
           Case{.name = "garm-0a1b2c3d-", .runner = false},
           Case{.name = "garm-0a1b2c3d", .runner = false},
           Case{.name = "garm-0a1b2c3dxr1", .runner = false},
           Case{.name = "garm-0a1b2c3-r1", .runner = false},
           Case{.name = "garm-db", .runner = false},
           Case{.name = "garm-", .runner = false},
           // A scale set's tag: "s" and 16 of a-z, 2-7.
           Case{.name = "garm-sqjntl5gsa45u7d7n-r1", .runner = true},
           Case{.name = "garm-s234567abcdefghij--", .runner = true},
           Case{.name = "garm-sqjntl5gsa45u7d7n-", .runner = false},
           Case{.name = "garm-qqjntl5gsa45u7d7n-r1", .runner = false},
           Case{.name = "garm-sqjntl5gsa45u7d7N-r1", .runner = false},
           Case{.name = "garm-sqjntl5gsa45u7d71-r1", .runner = false},
           Case{.name = "garm-sqjntl5gsa45u7d7-r1", .runner = false},
           Case{.name = "garm-sqjntl5gsa45u7d7nn-r1", .runner = false},
           Case{.name = "Garm-0a1b2c3d-r1", .runner = false},
           Case{.name = "xgarm-0a1b2c3d-r1", .runner = false},
           Case{.name = "web-frontend", .runner = false},
           Case{.name = "", .runner = false},
       }) {
    EXPECT_EQ(IsRunnerName(c.name), c.runner) << c.name;
  }
  EXPECT_EQ(InstanceNameOf("garm-0a1b2c3d-"), "");
  EXPECT_EQ(InstanceNameOf("garm-db"), "");
  EXPECT_EQ(InstanceNameOf("garm-sqjntl5gsa45u7d7n-garm-x64"), "garm-x64");
  EXPECT_EQ(InstanceNameOf("garm-0a1b2c3d-sqjntl5gsa45u7d7n-x"), "sqjntl5gsa45u7d7n-x");
}

// GetInstance and DeleteInstance select by this test: the platform's name
// ends with the lower-cased ID, compared byte for byte.
TEST(MatchesInstance, IsASuffixTestOnly) {
  struct Case {
    std::string name, id;
    bool match;
  };
  for (const auto& c : {
           Case{.name = "garm-0a1b2c3d-r1", .id = "r1", .match = true},
           Case{.name = "garm-0a1b2c3d-r1", .id = "garm-0a1b2c3d-r1", .match = true},
           Case{.name = "garm-0a1b2c3d-r1", .id = "d-r1", .match = true},
           Case{.name = "garm-0a1b2c3d-r10", .id = "r1", .match = false},
           Case{.name = "garm-0a1b2c3d-r1x", .id = "r1", .match = false},
           Case{.name = "garm-r1-0a1b2c3d-x", .id = "r1", .match = false},
           Case{.name = "r1-garm-0a1b2c3d", .id = "r1", .match = false},
           Case{.name = "garm-0a1b2c3d-R1", .id = "r1", .match = false},
           Case{.name = "r1", .id = "garm-0a1b2c3d-r1", .match = false},
       }) {
    EXPECT_EQ(MatchesInstance(c.name, c.id), c.match) << c.name << " / " << c.id;
  }
}

TEST(StatusOf, RunningOnlyForExactlyReady) {
  EXPECT_EQ(StatusOf("Ready"), "running");
  for (std::string state : {"ready", "READY", "rEADY", "Ready ", " Ready", "Ready\n", "Rea",
                            "ReadyX", "", "CreatePending", "HealthCheckFailRootlbOffline"}) {
    EXPECT_EQ(StatusOf(state), "unknown") << '"' << state << '"';
  }
}

TEST(PoolIDForms, GARMsFormsAndTheCanonicalUUIDOfOthers) {
  const std::string canonical = "a3f9c2d1-5b6e-4c1a-9d2f-7e8b0c4a1f35";
  struct Case {
    std::string id;
    bool garm;
    std::optional<std::string> uuid;
  } cases[] = {
      {canonical, true, canonical},
      {"ubuntu-22-x64-" + canonical, true, std::nullopt},
      {"-" + canonical, false, std::nullopt},
      {"A3F9C2D1-5B6E-4C1A-9D2F-7E8B0C4A1F35", false, canonical},
      {"a3f9c2d15b6e4c1a9d2f7e8b0c4a1f35", false, canonical},
      {"{" + canonical + "}", false, canonical},
      {"urn:uuid:" + canonical, false, canonical},
      {"ubuntu-22-x64-A3F9C2D1-5B6E-4C1A-9D2F-7E8B0C4A1F35", false, std::nullopt},
      {"a3f9c2d1-5b6e4c1a-9d2f-7e8b0c4a1f35", false, std::nullopt},
      {"a3f9c2d1-5b6e-4c1a-9d2f-7e8b0c4a1f3", false, std::nullopt},
      {"g3f9c2d1-5b6e-4c1a-9d2f-7e8b0c4a1f35", false, std::nullopt},
      {"short", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsGARMPoolID(c.id), c.garm);
    EXPECT_EQ(CanonicalUUID(c.id), c.uuid);
  }
}

TEST(InPool, IsThePrefixTestOfListInstances) {
  EXPECT_TRUE(InPool("garm-a3f9c2d1-runner", "garm-a3f9c2d1-"));
  EXPECT_FALSE(InPool("garm-a3f9c2d1", "garm-a3f9c2d1-"));
  EXPECT_FALSE(InPool("x-garm-a3f9c2d1-runner", "garm-a3f9c2d1-"));
}

}  // namespace
}  // namespace provider
