// The secrets of a run: the platform password and the runner token from the
// credentials file, the instance token from the bootstrap record (and in
// GARM's install template), and the bearer token the platform hands out.
// They go to the platform (the password in the login, the tokens inside the
// manifest) and nowhere else: not to standard output, standard error or the
// log, on any path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <utility>

#include "fixture.h"
#include "json/writer.h"
#include "recording_platform.h"

namespace e2e {

using testing_support::ReadFile;
using testing_support::WriteFile;
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kInstanceToken[] = "it-s3cret-e2e";
constexpr char kRunnerToken[] = "rt-s3cret-e2e";
constexpr char kWrongPassword[] = "wr0ng-pa55-w0rd-e2e";

class Secrets : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    StartEmulator();
  }

  // Runs one command and checks that none of the secrets is in its output.
  RunResult Checked(const std::string& what, const std::string& command,
                    const std::map<std::string, std::string>& env = {},
                    std::optional<std::string> stdin_text = std::nullopt) {
    auto res = Run(command, env, std::move(stdin_text));
    ExpectNoSecret(what + " stdout", res.out);
    ExpectNoSecret(what + " stderr", res.err);
    return res;
  }

  void ExpectNoSecret(const std::string& where, const std::string& text) {
    for (const char* secret : {kPassword, kWrongPassword, kInstanceToken, kRunnerToken, "s3cret"}) {
      EXPECT_THAT(text, Not(HasSubstr(secret))) << where;
    }
    // The emulator's bearer tokens are 64 hexadecimal digits.
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9a-f]{64}"))) << where << ": " << text;
  }

  void UsePassword(const std::string& password) {
    WriteFile(dir_ + "/creds.toml", "username = \"garm\"\npassword = \"" + password +
                                        "\"\nrunner_token = \"" + kRunnerToken + "\"\n");
  }

  // Every command once; the create and the deletes act on runner name.
  void EveryCommand(const std::string& what, const std::string& name, int want_status) {
    struct Step {
      std::string command;
      std::map<std::string, std::string> env;
      std::optional<std::string> stdin_text;
      int status;
    } steps[] = {
        {"CreateInstance", {}, BootstrapJSON(name, kPoolID), want_status},
        {"GetInstance", {{"GARM_INSTANCE_ID", name}}, std::nullopt, want_status},
        {"ListInstances", {}, std::nullopt, want_status},
        {"DeleteInstance", {{"GARM_INSTANCE_ID", name}}, std::nullopt, want_status},
        {"RemoveAllInstances", {{"GARM_POOL_ID", ""}}, std::nullopt, want_status},
        {"StartInstance", {{"GARM_INSTANCE_ID", name}}, std::nullopt, 1},
        {"StopInstance", {{"GARM_INSTANCE_ID", name}}, std::nullopt, 1},
        {"GetVersion", {}, std::nullopt, 0},
    };
    for (const auto& s : steps) {
      auto res = Checked(what + " " + s.command, s.command, s.env, s.stdin_text);
      EXPECT_EQ(res.exit_status, s.status) << what << " " << s.command << ": " << res.err;
    }
  }
};

TEST_F(Secrets, NoCommandShowsOrLogsASecretOnAnyPath) {
  // Success: the runner is made, seen and removed.
  EveryCommand("success", "garm-keeper", 0);
  // The tokens did reach the platform, inside the manifest.
  auto made = Checked("create", "CreateInstance", {}, BootstrapJSON("garm-made", kPoolID));
  ASSERT_EQ(made.exit_status, 0) << made.err;
  auto state = State();
  ASSERT_EQ(state.regions["EU"].apps.size(), 1u);
  const std::string& manifest = state.regions["EU"].apps[0].DeploymentManifest;
  EXPECT_THAT(manifest, HasSubstr(std::string(R"({"name":"BEARER_TOKEN","value":")") +
                                  kInstanceToken + "\"}"));
  EXPECT_THAT(manifest,
              HasSubstr(std::string(R"({"name":"RUNNER_TOKEN","value":")") + kRunnerToken + "\"}"));

  // A refused login, and a login that fails on the platform's side.
  UsePassword(kWrongPassword);
  EveryCommand("wrong password", "garm-made", 1);
  UsePassword(kPassword);
  AddFault(R"({"kind":"status","status":500,"count":1000,"endpoint":"login"})");
  EveryCommand("login 500", "garm-made", 1);
  ClearFaults();

  // Refusals after a good login, one for each platform step; garm-made
  // exists, so the deletes reach their App instance and App.
  struct Refusal {
    std::string endpoint, command, instance;
    std::optional<std::string> stdin_text;
  } refusals[] = {
      {"ShowApp", "CreateInstance", "", BootstrapJSON("garm-r1", kPoolID)},
      {"CreateApp", "CreateInstance", "", BootstrapJSON("garm-r2", kPoolID)},
      {"ShowAppInst", "ListInstances", "", std::nullopt},
      {"ShowAppInst", "GetInstance", "garm-made", std::nullopt},
      {"CreateAppInst", "CreateInstance", "", BootstrapJSON("garm-r3", kPoolID)},
      {"DeleteAppInst", "DeleteInstance", "garm-made", std::nullopt},
      {"DeleteAppInst", "RemoveAllInstances", "", std::nullopt},
      {"DeleteApp", "DeleteInstance", "garm-made", std::nullopt},
  };
  for (const auto& r : refusals) {
    AddFault(R"({"kind":"status","status":403,"endpoint":")" + r.endpoint +
             R"(","body":"denied"})");
    std::map<std::string, std::string> env;
    if (!r.instance.empty()) env["GARM_INSTANCE_ID"] = r.instance;
    auto res = Checked("refused " + r.endpoint, r.command, env, r.stdin_text);
    EXPECT_EQ(res.exit_status, 1) << r.endpoint << " " << r.command;
    EXPECT_THAT(res.err, HasSubstr("failed with status 403")) << r.endpoint << " " << r.command;
  }

  // A repository URL that the provider refuses before sending anything.
  auto bad_url = Checked("bad repository", "CreateInstance", {},
                         BootstrapJSON("garm-bad", kPoolID, R"(,"repo_url":"github.com/acme")"));
  EXPECT_EQ(bad_url.exit_status, 1);

  std::string log = ReadFile(log_path_);
  EXPECT_THAT(log, HasSubstr("Executing CreateInstance with PodSpec "));
  EXPECT_THAT(log, HasSubstr(R"({"name":"BEARER_TOKEN"})"));
  ExpectNoSecret("log", log);
}

std::string Base64(const std::string& bytes) {
  json::Writer w;
  w.Bytes(bytes);
  std::string quoted = w.Take();
  return quoted.substr(1, quoted.size() - 2);
}

// The URL alphabet's form, unpadded, as tokens are mostly written.
std::string Base64URL(const std::string& bytes) {
  std::string text = Base64(bytes);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text.substr(0, text.find('='));
}

// The last "Executing CreateInstance with ExtraSpecs" line's extra specs.
std::string LoggedExtraSpecs(const std::string& log) {
  constexpr std::string_view kLine = "Executing CreateInstance with ExtraSpecs ";
  auto at = log.rfind(kLine);
  if (at == std::string::npos) return "(no ExtraSpecs line)";
  at += kLine.size();
  return log.substr(at, log.find('\n', at) - at);
}

TEST_F(Secrets, TheInstallTemplateAndTheInstanceTokenStayOutOfTheLog) {
  // GARM's install template: a base64 shell script with the instance token.
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJpbnN0YW5jZSI6ImUyZSJ9.c2lnbmVkLWUyZQ";
  const std::string script = "#!/bin/bash\nset -e\nBEARER_TOKEN=\"" + token +
                             "\"\ncurl -fsSL -H \"Authorization: Bearer ${BEARER_TOKEN}\" "
                             "https://garm.example/api/v1/metadata/runner-registration-token/\n";
  const std::string tmpl = Base64(script);
  std::string escaped_tmpl = tmpl;  // '/' written as \/, as some JSON writers do
  for (auto at = escaped_tmpl.find('/'); at != std::string::npos;
       at = escaped_tmpl.find('/', at + 2))
    escaped_tmpl.replace(at, 1, "\\/");
  // The token with its first letter written as a JSON escape.
  const std::string escaped_token = "\\u0065" + token.substr(1);
  // Bytes before the token that the URL alphabet writes as "----".
  const std::string url_token = Base64URL("\xfb\xef\xbe" + token);
  ASSERT_EQ(url_token.substr(0, 4), "----");
  // A template without the token is GARM's all the same.
  const std::string plain_tmpl = Base64("#!/bin/bash\necho no token here\n");
  struct Case {
    std::string what, extra_specs, logged;
  } cases[] = {
      {.what = "as GARM sends it",
       .extra_specs = R"({"runner_install_template":")" + tmpl + R"(","note":"kept"})",
       .logged = R"({"runner_install_template":"","note":"kept"})"},
      {.what = "another letter case",
       .extra_specs = R"({"Runner_Install_Template":")" + tmpl + R"("})",
       .logged = R"({"Runner_Install_Template":""})"},
      {.what = "escaped key and value",
       .extra_specs = R"({"runner\u005finstall_template":")" + escaped_tmpl + R"(","n":1})",
       .logged = R"({"runner_install_template":"","n":1})"},
      {.what = "the token escaped elsewhere",
       .extra_specs = R"({"note":"token )" + escaped_token + R"( here"})",
       .logged = R"({"note":"token xxxxx here"})"},
      {.what = "the token base64-encoded elsewhere",
       .extra_specs = R"({"other":[")" + Base64(token) + R"("]})",
       .logged = R"({"other":[""]})"},
      {.what = "the token base64url-encoded elsewhere",
       .extra_specs = R"({"other":")" + url_token + R"(","n":1})",
       .logged = R"({"other":"","n":1})"},
      {.what = "a template without the token",
       .extra_specs = R"({"runner_install_template":")" + plain_tmpl + R"(","note":"kept"})",
       .logged = R"({"runner_install_template":"","note":"kept"})"},
      {.what = "a template without the token, in upper case",
       .extra_specs = R"({"RUNNER_INSTALL_TEMPLATE":")" + plain_tmpl + R"("})",
       .logged = R"({"RUNNER_INSTALL_TEMPLATE":""})"},
      {.what = "a template without the token, with a long s that Go folds to s",
       .extra_specs = R"({"runner_inſtall_template":")" + plain_tmpl + R"("})",
       .logged = R"({"runner_inſtall_template":""})"},
      {.what = "nothing to leave out",
       .extra_specs = R"({"note":"kept","n":1})",
       .logged = R"({"note":"kept","n":1})"},
  };
  // The token's base64 form at each of the three byte offsets it can have
  // inside a longer text, without the characters its neighbours share.
  std::vector<std::string> encoded_token;
  for (int k = 0; k < 3; ++k) {
    std::string enc = Base64(std::string(k, 'x') + token + "xx");
    std::size_t skip = k == 0 ? 0 : 4;
    encoded_token.push_back(enc.substr(skip, enc.size() - skip - 4));
  }
  std::size_t seen = 0;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "garm-tmpl" + std::to_string(n++);
    auto res = Checked(
        c.what, "CreateInstance", {},
        BootstrapJSON(name, kPoolID,
                      R"(,"instance-token":")" + token + R"(","extra_specs":)" + c.extra_specs));
    ASSERT_EQ(res.exit_status, 0) << res.err;
    std::string log = ReadFile(log_path_);
    std::string fresh = log.substr(seen);
    seen = log.size();
    EXPECT_EQ(LoggedExtraSpecs(fresh), c.logged);
    std::vector<std::string> shown = {token, token.substr(1), tmpl.substr(0, 40), url_token,
                                      plain_tmpl};
    shown.insert(shown.end(), encoded_token.begin(), encoded_token.end());
    for (const auto& secret : shown) {
      EXPECT_EQ(fresh.find(secret), std::string::npos) << "the log shows " << secret;
    }
    ExpectNoSecret("log", fresh);
  }
  // The runner still gets its token.
  auto apps = State().regions["EU"].apps;
  ASSERT_FALSE(apps.empty());
  EXPECT_THAT(apps[0].DeploymentManifest,
              HasSubstr(R"({"name":"BEARER_TOKEN","value":")" + token + "\"}"));
}

// A proxy or platform URL whose password holds what a URL reader ends the
// authority at, or that has no scheme, or a token alone: GARM runs and
// check name the text with the user information masked. No request is
// sent (the proxy values do not parse, the proxy port is closed).
TEST_F(Secrets, ProxyAndURLPasswordsAreMaskedWhateverTheyHold) {
  struct Case {
    std::string what, url;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;  // empty: a GARM run
    std::string shown;
  } cases[] = {
      {.what = "a '/' in the proxy password",
       .url = "http://tarnvelo.invalid",
       .env = {{"HTTP_PROXY", "http://puser:proxy/s3cret@127.0.0.1:3128"}},
       .shown = R"(invalid proxy address "http://puser:xxxxx@127.0.0.1:3128")"},
      {.what = "'#', '?' and a space in the proxy password",
       .url = "http://tarnvelo.invalid",
       .env = {{"http_proxy", "http://puser:a#b?c d/s3cret@127.0.0.1:3128"}},
       .shown = R"(invalid proxy address "http://puser:xxxxx@127.0.0.1:3128")"},
      {.what = "a proxy without a scheme",
       .url = "http://tarnvelo.invalid",
       .env = {{"HTTP_PROXY", "puser:proxys3cret@[bad"}},
       .shown = R"(invalid proxy address "puser:xxxxx@[bad")"},
      {.what = "a proxy token, in check",
       .url = "http://tarnvelo.invalid",
       .env = {{"HTTP_PROXY", "http://proxys3cret@127.0.0.1:1"}},
       .args = {"check"},
       .shown = "proxy http://xxxxx@127.0.0.1:1/ (HTTP_PROXY)"},
      {.what = "a '/' in the URL's password",
       .url = "http://user:url/s3cret@127.0.0.1:1",
       .shown = R"(parse "http://user:xxxxx@127.0.0.1:1/api/v1/)"},
      {.what = "a '/' in the URL's password, in check",
       .url = "http://user:url/s3cret@127.0.0.1:1",
       .args = {"check"},
       .shown = "url http://user:xxxxx@127.0.0.1:1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig(c.url);
    RunResult res;
    if (c.args.empty()) {
      res = Checked(c.what, "ListInstances", c.env);
    } else {
      RunOptions options;
      options.args = {"check", config_path_};
      options.env = c.env;
      options.cwd = dir_;
      res = RunProvider(options);
      ExpectNoSecret(c.what + " stdout", res.out);
      ExpectNoSecret(c.what + " stderr", res.err);
    }
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_THAT(res.out + res.err, HasSubstr(c.shown));
  }
  ExpectNoSecret("log", ReadFile(log_path_));
}

// GARM's instance names may hold anything, a secret's text among them:
// standard output, the record GARM reads back, carries them as they are.
TEST_F(Secrets, StandardOutputIsNeverMasked) {
  const std::string name = std::string("garm-") + kPassword;
  auto created = Run("CreateInstance", {}, BootstrapJSON(name, kPoolID));
  ASSERT_EQ(created.exit_status, 0) << created.err;
  EXPECT_THAT(created.out, HasSubstr(R"("name":"garm-0a1b2c3d-)" + name + "\""));
  auto listed = Run("ListInstances");
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr(R"("name":")" + name + "\""));
  // The log is masked as ever.
  ExpectNoSecret("log", ReadFile(log_path_));
}

constexpr char kPlatformToken[] = "tok-s3cret-platform";

TEST_F(Secrets, EachSecretTravelsOnlyInItsOwnPlace) {
  http::testing::TestServer platform(MinimalPlatform(kPlatformToken));
  WriteConfig(platform.URL());
  auto created = Checked("create", "CreateInstance", {}, BootstrapJSON("garm-rec", kPoolID));
  ASSERT_EQ(created.exit_status, 0) << created.err;
  auto listed = Checked("list", "ListInstances");
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_THAT(created.out + listed.out + created.err + listed.err + ReadFile(log_path_),
              Not(HasSubstr(kPlatformToken)));

  // Where each secret may be: the password in the login body, the two
  // tokens in the App's manifest, the bearer token in Authorization.
  EXPECT_THAT(Endpoints(platform),
              ::testing::ElementsAre("login", "ShowApp", "CreateApp", "ShowAppInst",
                                     "CreateAppInst", "login", "ShowAppInst"));
  for (const auto& r : platform.Requests()) {
    SCOPED_TRACE(r.path);
    bool login = r.path == "/api/v1/login";
    bool create_app = r.path == "/api/v1/auth/ctrl/CreateApp";
    EXPECT_EQ(r.body.find(kPassword) != std::string::npos, login);
    EXPECT_EQ(r.body.find(kInstanceToken) != std::string::npos, create_app);
    EXPECT_EQ(r.body.find(kRunnerToken) != std::string::npos, create_app);
    EXPECT_THAT(r.body, Not(HasSubstr(kPlatformToken)));
    const std::pair<std::string, std::string> bearer{"authorization",
                                                     std::string("Bearer ") + kPlatformToken};
    EXPECT_EQ(std::ranges::count(r.headers, bearer) == 1, !login);
    std::string headers;
    for (const auto& [name, value] : r.headers) headers += name + ": " + value + "\n";
    for (const char* secret : {kPassword, kInstanceToken, kRunnerToken}) {
      EXPECT_THAT(headers + r.path, Not(HasSubstr(secret)));
    }
  }
}

}  // namespace
}  // namespace e2e
