// The platform's records: their JSON omit rules, the API error's text, the
// not-found sentinel, and the response lines.
#include "tarnvelo/v2/types.h"

#include <gtest/gtest.h>

#include "testing/status_matchers.h"

namespace tarnvelo::v2 {
namespace {

using json::Marshal;

TEST(Types, RecordsEncodeWithTheirOmitRules) {
  AppKey key{.Organization = "o", .Name = "n", .Version = "1"};
  // An App with only its key set still writes defaultFlavor with an empty name, and its unset rule
  // list as null; neither is dropped.
  EXPECT_EQ(Marshal(App{.Key = key}).value(),
            R"({"key":{"organization":"o","name":"n","version":"1"},"defaultFlavor":{"name":""},)"
            R"("required_outbound_connections":null})");
  // AppKey drops an empty name and version, while AppInstanceKey below writes its empty name and a
  // whole cloudlet_key.
  EXPECT_EQ(Marshal(AppKey{.Organization = "o"}).value(), R"({"organization":"o"})");
  EXPECT_EQ(Marshal(AppInstanceKey{.Organization = "o"}).value(),
            R"({"organization":"o","name":"","cloudlet_key":{"organization":"","name":""}})");
  // The message sits at the top level, ahead of key, with no msg object around it. The expected
  // prefix is exactly 23 characters, hence the substr bound.
  EXPECT_EQ(Marshal(App{.msg = {.Message = "hi"}, .Key = key}).value().substr(0, 23),
            R"({"message":"hi","key":{)");
  // Unlike a full App, the app inside a delete request carries its key alone: no defaultFlavor and
  // no null rule list.
  EXPECT_EQ(Marshal(DeleteAppInput{.Region = "R", .App = {.Key = key}}).value(),
            R"({"region":"R","app":{"key":{"organization":"o","name":"n","version":"1"}}})");
  // Nested records left at their defaults are still written, down to zero coordinates. The empty
  // app_key keeps its organization but loses name and version.
  EXPECT_EQ(
      Marshal(AppInstanceFilter{.AppInstance = {.Key = {.Organization = "o"}}, .Region = "R"})
          .value(),
      R"({"appinst":{"key":{"organization":"o","name":"","cloudlet_key":{"organization":"","name":""}},)"
      R"("app_key":{"organization":""},"cloudlet_loc":{"latitude":0,"longitude":0},"flavor":{"name":""}},)"
      R"("region":"R"})");
  // An engaged but empty list must encode as [], distinct from the null of an unset one.
  App with_rules{.Key = key, .RequiredOutboundConnections = std::vector<SecurityRule>{}};
  EXPECT_NE(Marshal(with_rules).value().find(R"("required_outbound_connections":[])"),
            std::string::npos);
  SecurityRule rule{
      .PortRangeMax = 65535, .PortRangeMin = 1, .Protocol = "TCP", .RemoteCIDR = "0.0.0.0/0"};
  EXPECT_EQ(
      Marshal(rule).value(),
      R"({"port_range_max":65535,"port_range_min":1,"protocol":"TCP","remote_cidr":"0.0.0.0/0"})");
}

TEST(Types, APIErrorText) {
  APIError plain;
  // With no messages set, the messages member is left out of the text altogether.
  plain.StatusCode = 404;
  EXPECT_EQ(plain.Error(), R"(API error: {"status_code":404})");
  APIError full;
  full.StatusCode = 400;
  // The second message is itself JSON. It must come out as an escaped string, not as a nested
  // object.
  full.Messages = {"CreateApp failed with status 400", R"({"message":"bad request"})"};
  full.Body = "never shown";
  EXPECT_EQ(full.Error(),
            R"(API error: {"status_code":400,"messages":["CreateApp failed with status 400",)"
            R"("{\"message\":\"bad request\"}"]})");
  // The typed error must stay reachable through an outer wrap, with Body intact although Error()
  // leaves it out.
  base::Error err = base::Wrap("outer", full.ToError());
  const APIError* found = base::As<APIError>(err);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Body, "never shown");
}

TEST(Types, NotFoundIsRecognisedByIdentity) {
  // Two layers, one from Wrap and one from the %w of Wrapf, must both let Is reach the sentinel.
  base::Error wrapped = base::Wrap("a", base::Wrapf("b: %w", ErrResourceNotFound()));
  EXPECT_TRUE(base::Is(wrapped, ErrResourceNotFound()));
  // A separately built error does not match, whatever its text says.
  EXPECT_FALSE(base::Is(base::Error("resource not found"), ErrResourceNotFound()));
}

TEST(Types, ResponseLinesDecode) {
  Response<AppInstance> line;
  ASSERT_OK(json::Unmarshal(R"({"data":{"message":"Creating"}})", line));
  EXPECT_TRUE(line.IsMessage());
  Response<AppInstance> data;
  ASSERT_OK(json::Unmarshal(R"({"data":{"key":{"name":"x"},"State":"Ready"}})", data));
  EXPECT_TRUE(data.HasData());
  EXPECT_EQ(data.Data.Key.Name, "x");
  EXPECT_EQ(data.Data.State, "Ready");
  ResultResponse result;
  ASSERT_OK(json::Unmarshal(R"({"result":{"message":"failed","code":500}})", result));
  EXPECT_TRUE(result.IsError());
  // A code given as the string "500" is a decode error; it is not converted to the number.
  ResultResponse wrong;
  EXPECT_FALSE(json::Unmarshal(R"({"result":{"code":"500"}})", wrong).has_value());
}

}  // namespace
}  // namespace tarnvelo::v2
