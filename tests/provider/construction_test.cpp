// What NewTarnVeloProvider builds from the configuration files: the API
// client's base URL, its per-attempt time limit, identity and retry options.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/context.h"
#include "provider/provider.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace provider {
namespace {

using namespace std::chrono_literals;

// The fixture writes configuration files into a temporary directory, and the test builds a
// provider from them through NewTarnVeloProvider. The test then reads the settings off the
// finished API client, so nothing here sends a request. The credentials file has to be written
// first, because the provider file names its path.
class Construction : public ::testing::Test {
 protected:
  std::string Write(std::string_view name, std::string_view text) {
    return temp_dir_.WriteFile(name, text);
  }

  // Must stay above dir_: members are initialised in declaration order, and dir_ takes its value
  // from this one.
  testing_support::ScopedTempDir temp_dir_{"provider_test"};
  std::string dir_ = temp_dir_.path();
};

TEST_F(Construction, EveryAttemptIsBoundedByThirtySeconds) {
  std::string creds = Write("creds.toml", "username = \"u\"\npassword = \"p\"\n");
  std::string cfg = Write("provider.toml", "log_file = \"" + dir_ + "/provider.log\"\n" +
                                               "credentials_file = \"" + creds + "\"\n" +
                                               "[tarn_velo]\nurl = \"http://127.0.0.1:9//\"\n");
  auto made = NewTarnVeloProvider(cfg, "c0ffee00-1111");
  ASSERT_OK(made);
  EXPECT_EQ(made->LogFile, dir_ + "/provider.log");
  auto* provider = dynamic_cast<tarnVeloProvider*>(made->Provider.get());
  ASSERT_NE(provider, nullptr);

  const tarnvelo::v2::Client& client = provider->apiClient();
  EXPECT_EQ(client.BaseURL, "http://127.0.0.1:9");
  // The limit of one whole exchange: each retry gets it afresh.
  EXPECT_EQ(client.HTTPClient.Timeout, 30s);
  base::OperationContext ctx;
  EXPECT_EQ(client.HTTPClient.UserAgent, "garm-provider-tarnvelo/" + provider->GetVersion(ctx));
  EXPECT_NE(client.AuthProvider, nullptr);

  // The configuration above sets no retry options, so each field must equal the SDK's default.
  const auto& retry = client.RetryOpts;
  const auto defaults = tarnvelo::v2::DefaultRetryOptions();
  EXPECT_EQ(retry.MaxRetries, defaults.MaxRetries);
  EXPECT_EQ(retry.InitialDelay, defaults.InitialDelay);
  EXPECT_EQ(retry.MaxDelay, defaults.MaxDelay);
  EXPECT_EQ(retry.Multiplier, defaults.Multiplier);
  EXPECT_EQ(retry.RetryableHTTPStatusCodes, defaults.RetryableHTTPStatusCodes);
}

}  // namespace
}  // namespace provider
