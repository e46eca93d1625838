// A platform that echoes a refused request returns the password, the bearer
// token and the manifest's tokens in its error body. Whatever reaches
// standard error or the log shows each of them masked, in every form it
// takes there, while the rest of the platform's words stay readable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// JSON writes it as p\u003ca\"ss\\w\u0026rd, %q as p<a\"ss\\w&rd.
constexpr char kOddPassword[] = R"(p<a"ss\w&rd-e2e)";
constexpr char kInstanceToken[] = "it-s3cret-e2e";  // the one BootstrapJSON carries
constexpr char kRunnerToken[] = "rt-s3cret-e2e";

class EchoedSecrets : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator({"--password", kOddPassword});
    // A TOML literal string holds the password as it is.
    WriteFile(dir_ + "/creds.toml", std::string("username = \"garm\"\npassword = '") +
                                        kOddPassword + "'\nrunner_token = \"" + kRunnerToken +
                                        "\"\n");
  }

  void ExpectMasked(const std::string& where, const std::string& text) {
    for (const std::string& secret :
         {std::string(kOddPassword), std::string(R"(p\u003ca\"ss\\w\u0026rd)"),
          std::string(R"(p<a\"ss\\w&rd)"), std::string(kInstanceToken), std::string(kRunnerToken),
          std::string("s3cret")}) {
      EXPECT_THAT(text, Not(HasSubstr(secret))) << where;
    }
    // The emulator's bearer tokens are 64 hexadecimal digits.
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9a-f]{64}"))) << where << ": " << text;
  }
};

TEST_F(EchoedSecrets, ErrorTextsShowEverySecretMasked) {
  ASSERT_EQ(Create("garm-kept").exit_status, 0);
  // What must still be read in the error: the platform's answer, escaped as
  // JSON once more inside an API error, with only the secrets masked.
  const std::string q = R"([\\"]*)";  // the quotes and escapes around a member
  struct Case {
    std::string endpoint, command, instance;
    bool create;
    std::vector<std::string> shown;  // regular expressions
  } cases[] = {
      {.endpoint = "login",
       .command = "ListInstances",
       .shown = {R"(login failed with status 400: request refused: POST /api/v1/login)",
                 R"(\{"password":"xxxxx","username":"garm"\})"}},
      {.endpoint = "ShowApp",
       .command = "CreateInstance",
       .create = true,
       .shown = {R"(POST /api/v1/auth/ctrl/ShowApp\\nAuthorization: Bearer xxxxx\\n)"}},
      {.endpoint = "CreateApp",
       .command = "CreateInstance",
       .create = true,
       .shown = {"BEARER_TOKEN" + q + "," + q + "value" + q + ":" + q + "xxxxx" + q + "\\}",
                 "RUNNER_TOKEN" + q + "," + q + "value" + q + ":" + q + "xxxxx" + q + "\\}"}},
      {.endpoint = "ShowAppInst",
       .command = "GetInstance",
       .instance = "garm-kept",
       .shown = {"Authorization: Bearer xxxxx"}},
      {.endpoint = "DeleteAppInst",
       .command = "DeleteInstance",
       .instance = "garm-kept",
       .shown = {"Authorization: Bearer xxxxx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    AddFault(R"({"kind":"echo","status":400,"endpoint":")" + c.endpoint + R"("})");
    std::map<std::string, std::string> env;
    if (!c.instance.empty()) env["GARM_INSTANCE_ID"] = c.instance;
    auto res = Run(c.command, env,
                   c.create ? std::optional(BootstrapJSON("garm-echo", kPoolID)) : std::nullopt);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_THAT(res.err, HasSubstr("request refused: POST "));
    for (const auto& shown : c.shown) EXPECT_THAT(res.err, ContainsRegex(shown));
    ExpectMasked("stderr", res.err);
    // The log ends with the same text, masked alike.
    EXPECT_THAT(ReadFile(log_path_), EndsWith(" " + res.err));
    ClearFaults();
  }
  std::string log = ReadFile(log_path_);
  ExpectMasked("log", log);
}

}  // namespace
}  // namespace e2e
