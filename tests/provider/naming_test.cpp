// The rules by which the provider makes app names and picks platform objects
// by name, and the status it reports for a platform state.
#include "provider/naming.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/status_matchers.h"

namespace provider {
namespace {

TEST(AppName, PoolPartThenTheLowerCasedInstanceName) {
  struct Case {
    std::string pool_id, instance, want;
  };
  for (const auto& c : {
           Case{.pool_id = "0123456789abcdef",
          .instance = "Runner-A",
          .want = "garm-01234567-runner-a"},
           Case{.pool_id = "abcdefgh", .instance = "x", .want = "garm-abcdefgh-x"},
           Case{.pool_id = "0a1b2c3d-aaaa", .instance = "runner", .want = "garm-0a1b2c3d-runner"},
           Case{.pool_id = "0a1b2c3d", .instance = "RÜNNER Σ", .want = "garm-0a1b2c3d-rünner σ"},
       }) {
    SCOPED_TRACE(c.pool_id + " " + c.instance);
    auto name = AppName(c.pool_id, c.instance);
    ASSERT_OK(name);
    EXPECT_EQ(*name, c.want);
    EXPECT_TRUE(IsRunnerName(*name));
    // GARM's instance name follows "garm-", 8 bytes and "-".
    EXPECT_EQ(InstanceNameOf(*name), c.want.substr(14));
  }

  auto short_id = AppName("abcdefg", "x");
  ASSERT_FALSE(short_id.has_value());
  EXPECT_EQ(short_id.error().Text(),
            "pool ID \"abcdefg\" is shorter than 8 bytes; runner names are made from its first 8 "
            "bytes");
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
           Case{.name = "Garm-0a1b2c3d-r1", .runner = false},
           Case{.name = "xgarm-0a1b2c3d-r1", .runner = false},
           Case{.name = "web-frontend", .runner = false},
           Case{.name = "", .runner = false},
       }) {
    EXPECT_EQ(IsRunnerName(c.name), c.runner) << c.name;
  }
  EXPECT_EQ(InstanceNameOf("garm-0a1b2c3d-"), "");
  EXPECT_EQ(InstanceNameOf("garm-db"), "");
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

}  // namespace
}  // namespace provider
