// A platform that echoes a refused request returns the password, the bearer
// token and the manifest's tokens in its error body. Whatever reaches
// standard error or the log shows each of them masked, in every form it
// takes there, while the rest of the platform's words stay readable.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <regex>

#include "fixture.h"
#include "json/writer.h"
#include "test_server.h"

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
    // The log ends with the same text, masked alike, each line after the
    // first indented as the continuation of its entry.
    std::string continued = res.err;
    std::size_t at = 0;
    while ((at = continued.find('\n', at)) != std::string::npos && at + 1 < continued.size()) {
      continued.insert(++at, 20, ' ');
    }
    EXPECT_THAT(ReadFile(log_path_), EndsWith(" " + continued));
    ClearFaults();
  }
  std::string log = ReadFile(log_path_);
  ExpectMasked("log", log);
}

// Tokens that JSON escapes ('&' as \u0026, '"' as \"), echoed in the
// manifest: a JSON string inside the JSON body inside the error text, so
// escaped three times over in what the run writes.
TEST_F(EchoedSecrets, TokensEscapedThreeTimesOverAreMasked) {
  const std::string runner = "s3cr&t-rUnner-t0ken", instance = "1t\"s3cr&t-1nst4nce";
  WriteFile(dir_ + "/creds.toml", std::string("username = \"garm\"\npassword = '") + kOddPassword +
                                      "'\nrunner_token = '" + runner + "'\n");
  AddFault(R"({"kind":"echo","status":400,"endpoint":"CreateApp"})");
  auto res =
      Run("CreateInstance", {},
          BootstrapJSON("garm-three", kPoolID, R"(,"instance-token":"1t\"s3cr\u0026t-1nst4nce")"));
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_THAT(res.err, HasSubstr("CreateApp failed with status 400\",\"request refused: POST "));
  const std::string q = R"([\\"]*)";
  for (const char* name : {"RUNNER_TOKEN", "BEARER_TOKEN"}) {
    EXPECT_THAT(res.err, ContainsRegex(std::string(name) + q + "," + q + "value" + q + ":" + q +
                                       "xxxxx" + q + "\\}"));
  }
  for (const auto& [where, text] : {std::pair{"stderr", res.err}, {"log", ReadFile(log_path_)}}) {
    SCOPED_TRACE(where);
    for (const char* part : {"s3cr", "rUnner", "1nst4nce"}) EXPECT_THAT(text, Not(HasSubstr(part)));
  }
}

// Each character of s as \uXXXX (s is ASCII or two-byte UTF-8 here), or
// every other one, with the hex digits in the given case.
std::string UEscaped(const std::string& s, bool every, bool upper) {
  std::string out;
  int n = 0;
  for (std::size_t i = 0; i < s.size(); ++i, ++n) {
    auto b = static_cast<unsigned char>(s[i]);
    unsigned rune = b;
    std::size_t size = 1;
    if (b >= 0xC0) rune = (b & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F), size = 2;
    if (every || n % 2 == 0) {
      out += upper ? fmt::format("\\u{:04X}", rune) : fmt::format("\\u{:04x}", rune);
    } else {
      out += s.substr(i, size);
    }
    i += size - 1;
  }
  return out;
}

std::string PercentEncoded(const std::string& s, bool form) {
  std::string out;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '.') {
      out += c;
    } else if (form && c == ' ') {
      out += '+';
    } else {
      out += form ? fmt::format("%{:02x}", b) : fmt::format("%{:02X}", b);
    }
  }
  return out;
}

std::string Base64(const std::string& bytes, bool url, bool pad) {
  json::Writer w;
  w.Bytes(bytes);
  std::string b64 = w.Take();
  b64 = b64.substr(1, b64.size() - 2);
  if (url) std::ranges::replace(b64, '+', '-'), std::ranges::replace(b64, '/', '_');
  if (!pad) b64.erase(b64.find_last_not_of('=') + 1);
  return b64;
}

// The forms a platform may echo a secret in.
std::vector<std::string> Echoes(const std::string& secret) {
  std::string slashed = secret;
  for (auto at = slashed.find('/'); at != std::string::npos; at = slashed.find('/', at + 2)) {
    slashed.replace(at, 1, "\\/");
  }
  return {UEscaped(secret, true, false), UEscaped(secret, true, true),
          UEscaped(secret, false, true), slashed,
          PercentEncoded(secret, false), PercentEncoded(secret, true),
          Base64(secret, false, true),   Base64(secret, true, false)};
}

// A platform that answers CreateApp with the run's secrets in every form
// of Echoes, the Basic login's base64 among them. stderr and the log show
// each form as one mask, and no secret in any form.
TEST(EchoedEncodings, EveryFormOfEverySecretIsMasked) {
  struct Secret {
    std::string what, value;
  };
  const std::vector<Secret> secrets = {
      {"password", "p\u00e4ss/w\u00f6rd+1 <z>"},
      {"runner token", "rt/s3cret+e2e z"},
      {"instance token", "it/s3cret+e2e z"},
      {"bearer token", "tok/en+s3cret=platform"},
  };
  std::vector<std::string> forms;
  for (const auto& s : secrets) {
    for (auto& f : Echoes(s.value)) forms.push_back(std::move(f));
  }
  const std::string basic = Base64("garm:" + secrets[0].value, false, true);
  forms.push_back(basic);
  std::string echo = "echo";
  for (const auto& f : forms) echo += " | " + f;
  echo += " |";

  testing_support::ScopedTempDir dir("echoed-encodings");
  const std::string config = dir.path() + "/provider.toml", log = dir.path() + "/provider.log";
  http::testing::TestServer platform([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/login") {
      res.set_content(R"({"token":")" + secrets[3].value + "\"}", "application/json");
    } else if (req.path == "/api/v1/auth/ctrl/ShowApp") {
      res.status = 404;
    } else {
      res.status = 400;
      res.set_content(echo, "text/plain");
    }
  });
  WriteFile(config, "log_file = \"" + log + "\"\ncredentials_file = \"" + dir.path() +
                        "/creds.toml\"\n[tarn_velo]\nurl = \"" + platform.URL() +
                        "\"\norganization = \"o\"\nregion = \"EU\"\n"
                        "[tarn_velo.cloudlet]\norganization = \"c\"\nname = \"n\"\n");
  WriteFile(dir.path() + "/creds.toml", "username = \"garm\"\npassword = \"" + secrets[0].value +
                                            "\"\nrunner_token = \"" + secrets[1].value + "\"\n");
  RunOptions options;
  options.env = {{"GARM_COMMAND", "CreateInstance"},
                 {"GARM_CONTROLLER_ID", kControllerID},
                 {"GARM_POOL_ID", kPoolID},
                 {"GARM_PROVIDER_CONFIG_FILE", config}};
  options.stdin_text =
      BootstrapJSON("garm-echo", kPoolID, R"(,"instance-token":")" + secrets[2].value + "\"");
  options.cwd = dir.path();
  auto res = RunProvider(options);
  EXPECT_EQ(res.exit_status, 1);
  EXPECT_THAT(res.err, HasSubstr("CreateApp failed with status 400"));
  for (const auto& [where, text] : {std::pair{"stderr", res.err}, {"log", ReadFile(log)}}) {
    SCOPED_TRACE(where);
    for (const auto& s : secrets) EXPECT_THAT(text, Not(HasSubstr(s.value))) << s.what;
    for (const auto& f : forms) EXPECT_THAT(text, Not(HasSubstr(f)));
    EXPECT_THAT(text, Not(HasSubstr("s3cret")));
  }
  // The echo is in the error once, each form one mask between its bars.
  std::string masked = "echo";
  for (std::size_t i = 0; i < forms.size(); ++i) masked += " | xxxxx";
  EXPECT_THAT(res.err, HasSubstr(masked + " |")) << res.err;
  EXPECT_EQ(platform.Count("/api/v1/auth/ctrl/CreateApp"), 1);
}

// The digits of b64 that the bytes [at, at + size) of what it encodes fill
// alone.
std::string InnerDigits(const std::string& b64, std::size_t at, std::size_t size) {
  std::size_t first = (8 * at + 5) / 6, last = 8 * (at + size) / 6;
  return b64.substr(first, last - first);
}

// A platform that refuses the login with the request in stacked encodings:
// base64 and percent encoding of the JSON body (the password JSON-escaped
// inside), base64 of a longer text in lines of 76 columns, and a redirect
// to another origin whose Location holds the password partly
// percent-encoded. Nothing of the password is left in any of them.
TEST(EchoedEncodings, StackedEncodingsOfTheLoginAreMasked) {
  const std::string password = "Tiger&Lion-2027";
  testing_support::ScopedTempDir dir("stacked-encodings");
  const std::string config = dir.path() + "/provider.toml", log = dir.path() + "/provider.log";
  std::vector<std::string> readable;  // what would show the password
  std::mutex mu;
  bool redirect = false;
  http::testing::TestServer platform([&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    if (redirect) {
      res.status = 302;
      res.set_header("Location", "http://127.0.0.2:9/cb?pw=Tiger%26Lion-2027");
      return;
    }
    const std::string& body = req.body;  // {"password":"Tiger\u0026Lion-2027",...}
    const std::size_t at = body.find("Tiger");
    const std::size_t size = body.find("2027") + 4 - at;
    const std::string b64 = Base64(body, false, true);
    const std::string prefix(170 - at, 'x');
    const std::string wrapped_b64 = Base64(prefix + body, false, true);
    std::string wrapped;
    for (std::size_t i = 0; i < wrapped_b64.size(); i += 76) {
      wrapped += (i > 0 ? "\r\n" : "") + wrapped_b64.substr(i, 76);
    }
    const std::string inner = InnerDigits(wrapped_b64, 170, size);
    // The password's digits start at the last of the third line.
    readable = {InnerDigits(b64, at, size), inner.substr(1)};
    res.status = 400;
    res.set_content("echo | " + b64 + " | " + PercentEncoded(body, false) + " | " + wrapped + " |",
                    "text/plain");
  });
  WriteFile(config, "log_file = \"" + log + "\"\ncredentials_file = \"" + dir.path() +
                        "/creds.toml\"\n[tarn_velo]\nurl = \"" + platform.URL() +
                        "\"\norganization = \"o\"\nregion = \"EU\"\n"
                        "[tarn_velo.cloudlet]\norganization = \"c\"\nname = \"n\"\n");
  WriteFile(dir.path() + "/creds.toml", "username = \"garm\"\npassword = \"" + password +
                                            "\"\nrunner_token = \"rt-stacked-e2e\"\n");
  RunOptions options;
  options.env = {{"GARM_COMMAND", "ListInstances"},
                 {"GARM_CONTROLLER_ID", kControllerID},
                 {"GARM_POOL_ID", kPoolID},
                 {"GARM_PROVIDER_CONFIG_FILE", config}};
  options.cwd = dir.path();
  auto echoed = RunProvider(options);
  EXPECT_THAT(echoed.err, HasSubstr("login failed with status 400: echo | eyJ"));
  {
    std::lock_guard lock(mu);
    redirect = true;
  }
  auto redirected = RunProvider(options);
  EXPECT_THAT(redirected.err, HasSubstr("/cb?pw=xxxxx\" refused"));
  for (const auto& [where, text] :
       {std::pair{"echo", echoed.err}, {"redirect", redirected.err}, {"log", ReadFile(log)}}) {
    SCOPED_TRACE(where);
    for (const std::string& part : {std::string("Tiger"), std::string("Lion")}) {
      EXPECT_THAT(text, Not(HasSubstr(part)));
    }
    for (const std::string& part : readable) EXPECT_THAT(text, Not(HasSubstr(part))) << text;
  }
}

}  // namespace
}  // namespace e2e
