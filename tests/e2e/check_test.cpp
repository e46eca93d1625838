// `garm-provider-tarnvelo check`, `--version` and `--help` as an operator
// runs them, against the emulator: every step's verdict, the failure texts
// that a GARM run with the same files gives, the requests sent, no secret.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "base/quote.h"
#include "fixture.h"
#include "json/codec.h"
#include "test_server.h"

namespace e2e {

using testing_support::ReadFile;
using testing_support::WriteFile;

// The --json report, as far as the tests read it.
struct RunnerDoc {
  std::string name;
  std::string state;
  bool operator==(const RunnerDoc&) const = default;
};
constexpr auto JsonFields(const RunnerDoc*) {
  using json::Field;
  return std::tuple{Field("name", &RunnerDoc::name), Field("state", &RunnerDoc::state)};
}
struct StepDoc {
  std::int64_t step = 0;
  std::string name;
  bool ok = false;
  std::string reason;
  std::string hint;
  std::optional<bool> exists;
  std::string link_target;
  std::string ca;
  std::string proxy;
  std::int64_t app_instances = -1;
  std::int64_t provider_names = -1;
  std::int64_t pool_runners = -1;
  std::map<std::string, std::int64_t> pool_states;
  std::string pool_prefix;
  std::optional<std::vector<RunnerDoc>> runners;
  std::vector<std::string> notes;
};
constexpr auto JsonFields(const StepDoc*) {
  using json::Field;
  return std::tuple{Field("step", &StepDoc::step),
                    Field("name", &StepDoc::name),
                    Field("ok", &StepDoc::ok),
                    Field("reason", &StepDoc::reason),
                    Field("hint", &StepDoc::hint),
                    Field("exists", &StepDoc::exists),
                    Field("link_target", &StepDoc::link_target),
                    Field("ca", &StepDoc::ca),
                    Field("proxy", &StepDoc::proxy),
                    Field("app_instances", &StepDoc::app_instances),
                    Field("provider_names", &StepDoc::provider_names),
                    Field("pool_runners", &StepDoc::pool_runners),
                    Field("pool_states", &StepDoc::pool_states),
                    Field("pool_prefix", &StepDoc::pool_prefix),
                    Field("runners", &StepDoc::runners),
                    Field("notes", &StepDoc::notes)};
}
struct ReportDoc {
  std::string version;
  bool ok = false;
  std::vector<StepDoc> steps;
};
constexpr auto JsonFields(const ReportDoc*) {
  using json::Field;
  return std::tuple{Field("version", &ReportDoc::version), Field("ok", &ReportDoc::ok),
                    Field("steps", &ReportDoc::steps)};
}

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kRunnerToken[] = "rt-s3cret-e2e";
constexpr char kWrongPassword[] = "wr0ng-pa55-w0rd-e2e";
const std::vector<std::string> kStepNames = {"configuration", "log_file", "connection", "login",
                                             "app_instances"};

class Check : public ProviderTest {
 protected:
  // The provider run by hand with args, in an environment holding only env
  // (no GARM_ variable).
  RunResult Operator(std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.env = env;
    options.cwd = dir_;
    auto res = RunProvider(options);
    ExpectNoSecret(res.out);
    ExpectNoSecret(res.err);
    return res;
  }

  // check of the test's configuration, as JSON, read back.
  ReportDoc CheckJSON(std::vector<std::string> extra = {},
                      const std::map<std::string, std::string>& env = {}, int want_status = 0) {
    std::vector<std::string> args = {"check", config_path_, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto res = Operator(args, env);
    EXPECT_EQ(res.exit_status, want_status) << res.out << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_THAT(res.out, testing::EndsWith("}\n"));
    ReportDoc doc;
    EXPECT_TRUE(json::Unmarshal(res.out, doc).has_value()) << res.out;
    return doc;
  }

  static void ExpectNoSecret(const std::string& text) {
    for (const char* secret : {kPassword, kWrongPassword, kRunnerToken, "s3cret"}) {
      EXPECT_THAT(text, Not(HasSubstr(secret)));
    }
    // The emulator's bearer tokens are 64 hexadecimal digits.
    EXPECT_FALSE(std::regex_search(text, std::regex("[0-9a-f]{64}"))) << text;
  }

  // The numbered step lines of a text report, "[1/5] ok ..." and so on.
  static std::vector<std::string> StepLines(const std::string& out) {
    std::vector<std::string> lines;
    std::regex step(R"(^\[[0-9]/5\] .*)");
    std::size_t at = 0;
    while (at < out.size()) {
      auto end = out.find('\n', at);
      std::string line = out.substr(at, end - at);
      if (std::regex_match(line, step)) lines.push_back(line);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return lines;
  }

  // libcurl's connection failures say how long they took, which differs
  // from run to run.
  static std::string Timeless(const std::string& text) {
    return std::regex_replace(text, std::regex(" after [0-9]+ ms"), "");
  }

  void Replace(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadFile(path);
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    WriteFile(path, text.replace(at, from.size(), to));
  }
};

TEST_F(Check, AGoodConfigurationPassesEveryStepWithOnlyTheLoginAndOneListing) {
  StartEmulator();
  for (const char* name : {"runner-1", "runner-2"}) ASSERT_EQ(Create(name).exit_status, 0);
  ASSERT_EQ(Create("other-pool", kOtherPoolID).exit_status, 0);
  CreateForeignInstance("someone-else");
  const std::string log_before = ReadFile(log_path_);
  NewRequests();

  auto text = Operator({"check", config_path_, "--pool", kPoolID});
  EXPECT_EQ(text.exit_status, 0) << text.out;
  EXPECT_EQ(text.err, "");
  auto lines = StepLines(text.out);
  ASSERT_EQ(lines.size(), 5u) << text.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith("[" + std::to_string(i + 1) + "/5] ok ")) << text.out;
  }
  for (const std::string& words : std::vector<std::string>{
           "credentials " /* the file's path follows */, "organization ci-org", "region EU",
           "4 App instances", "3 with this provider's names", "2 in pool " + std::string(kPoolID),
           "states Ready 2", "user garm", "proxy none", "CA not used (http)",
           "exists, can be appended to", "ok: every check passed"}) {
    EXPECT_THAT(text.out, HasSubstr(words));
  }
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));

  auto doc = CheckJSON({"--pool=" + std::string(kPoolID)});
  EXPECT_TRUE(doc.ok);
  ASSERT_EQ(doc.steps.size(), 5u);
  for (std::size_t i = 0; i < doc.steps.size(); ++i) {
    EXPECT_EQ(doc.steps[i].name, kStepNames[i]);
    EXPECT_TRUE(doc.steps[i].ok);
    EXPECT_EQ(doc.steps[i].reason, "");
  }
  EXPECT_EQ(doc.steps[4].app_instances, 4);
  EXPECT_EQ(doc.steps[4].provider_names, 3);
  EXPECT_EQ(doc.steps[4].pool_runners, 2);
  EXPECT_EQ(doc.steps[4].pool_states, (std::map<std::string, std::int64_t>{{"Ready", 2}}));
  EXPECT_FALSE(doc.steps[4].runners.has_value());
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));
  // The log file is opened, never written.
  EXPECT_EQ(ReadFile(log_path_), log_before);
}

TEST_F(Check, AMissingLogFileIsNotCreatedAndAShortPoolIDIsCountedAsGARMListsIt) {
  StartEmulator();
  auto doc = CheckJSON({"--pool", "short"});
  ASSERT_EQ(doc.steps.size(), 5u);
  EXPECT_TRUE(doc.steps[1].ok);
  EXPECT_FALSE(std::filesystem::exists(log_path_));
  EXPECT_TRUE(doc.steps[4].ok);
  EXPECT_EQ(doc.steps[4].pool_runners, 0);
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));
  // GARM's run makes the log file that the check left alone.
  auto garm = Run("ListInstances", {{"GARM_POOL_ID", "short"}});
  EXPECT_EQ(garm.out, "[]");
}

// Each fault stops the check at its step, and the reason is the text that a
// GARM run with the same files reports.
TEST_F(Check, EachFaultStopsAtItsStepWithTheTextOfAGARMRun) {
  StartEmulator();
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::size_t step;
    std::vector<std::string> requests;  // of the check
    std::string shown;                  // what the reason holds, where the row is about it
    std::string hint;                   // what the hint holds; "" for none
  } cases[] = {
      {.what = "a missing configuration file",
       .arrange = [&] { config_path_ = dir_ + "/missing.toml"; },
       .step = 1},
      {.what = "a bad configuration file",
       .arrange = [&] { Replace(config_path_, "[tarn_velo]", "[tarn-velo]"); },
       .step = 1,
       .hint = "line 3: unknown key tarn-velo (did you mean tarn_velo?)"},
      {.what = "a missing credentials file",
       .arrange = [&] { std::filesystem::remove(dir_ + "/creds.toml"); },
       .step = 1},
      {.what = "a log file in a missing directory",
       .arrange = [&] { Replace(config_path_, log_path_, dir_ + "/missing/provider.log"); },
       .step = 2},
      {.what = "a log link into a missing directory",
       .arrange =
           [&] {
             std::filesystem::create_symlink(dir_ + "/missing/provider.log", dir_ + "/link.log");
             Replace(config_path_, log_path_, dir_ + "/link.log");
           },
       .step = 2},
      {.what = "an unreachable URL",
       .arrange = [&] { WriteConfig("http://127.0.0.1:1"); },
       .step = 3},
      {.what = "a wrong password",
       .arrange = [&] { Replace(dir_ + "/creds.toml", kPassword, kWrongPassword); },
       .step = 4,
       .requests = {"login"}},
      // The platform answered: the login is at fault, not the connection.
      {.what = "a login answered 200 without JSON",
       .arrange =
           [&] {
             AddFault(
                 R"({"kind":"status","status":200,"count":3,"endpoint":"login","body":"<html>"})");
           },
       .step = 4,
       .requests = {"login"},
       .shown = "error parsing JSON (status 200): "},
      {.what = "a login refused with the request echoed, password and all",
       .arrange = [&] { AddFault(R"({"kind":"echo","status":400,"count":3,"endpoint":"login"})"); },
       .step = 4,
       .requests = {"login"},
       .shown = R"({"password":"xxxxx","username":"garm"})"},
      {.what = "a refused listing",
       .arrange =
           [&] {
             AddFault(R"({"kind":"status","status":403,"count":3,"endpoint":"ShowAppInst"})");
           },
       .step = 5,
       .requests = {"login", "ShowAppInst"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = config_path_;
    WriteConfig();
    c.arrange();
    NewRequests();

    auto text = Operator({"check", config_path_});
    EXPECT_EQ(text.exit_status, 1);
    EXPECT_EQ(text.err, "");
    auto lines = StepLines(text.out);
    ASSERT_EQ(lines.size(), c.step) << text.out;
    EXPECT_THAT(lines.back(), StartsWith("[" + std::to_string(c.step) + "/5] failed "));
    EXPECT_THAT(text.out, HasSubstr("failed: step " + std::to_string(c.step) + " of 5"));

    auto doc = CheckJSON({}, {}, 1);
    EXPECT_FALSE(doc.ok);
    ASSERT_EQ(doc.steps.size(), c.step);
    for (std::size_t i = 0; i + 1 < c.step; ++i) EXPECT_TRUE(doc.steps[i].ok);
    const auto& failed = doc.steps.back();
    EXPECT_EQ(failed.name, kStepNames[c.step - 1]);
    EXPECT_FALSE(failed.ok);
    ASSERT_FALSE(failed.reason.empty());
    EXPECT_THAT(failed.reason, HasSubstr(c.shown));
    // The text shows the platform's line breaks escaped, on the one line.
    EXPECT_THAT(Timeless(text.out),
                HasSubstr("reason: " + base::EscapeUnprintable(Timeless(failed.reason)) + "\n"));
    // Only a certificate that was not accepted, or a key that was not
    // known, has a hint.
    if (c.hint.empty()) {
      EXPECT_EQ(failed.hint, "");
      EXPECT_THAT(text.out, Not(HasSubstr("hint: ")));
    } else {
      EXPECT_THAT(failed.hint, HasSubstr(c.hint));
    }
    std::vector<std::string> twice = c.requests;
    twice.insert(twice.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(NewRequests(), twice);

    // GARM quotes the errors of the environment and the configuration.
    auto garm = Run("ListInstances", {{"GARM_PROVIDER_CONFIG_FILE", config_path_}});
    EXPECT_NE(garm.exit_status, 0);
    EXPECT_THAT(Timeless(garm.err),
                HasSubstr(Timeless(c.step == 1 ? base::Quote(failed.reason) : failed.reason)));
    ClearFaults();
    config_path_ = config;
  }
}

TEST_F(Check, TheCertificateIsTrustedOnlyFromTheCASourceItNames) {
  std::string cert = StartTLSEmulator();
  NewRequests();
  auto trusted = CheckJSON({}, {{"SSL_CERT_FILE", cert}});
  EXPECT_TRUE(trusted.ok);
  ASSERT_EQ(trusted.steps.size(), 5u);
  EXPECT_EQ(trusted.steps[2].ca, "SSL_CERT_FILE " + cert);
  EXPECT_EQ(trusted.steps[2].hint, "");
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));

  testing_support::TestCertificateAuthority other_ca(dir_, "other");
  const std::string& other = other_ca.cert();
  std::map<std::string, std::string> untrusting = {{"SSL_CERT_FILE", other}};
  auto doc = CheckJSON({}, untrusting, 1);
  ASSERT_EQ(doc.steps.size(), 3u);
  EXPECT_EQ(doc.steps[2].name, "connection");
  EXPECT_FALSE(doc.steps[2].ok);
  EXPECT_EQ(doc.steps[2].ca, "SSL_CERT_FILE " + other);
  EXPECT_THAT(doc.steps[2].reason, HasSubstr("certificate"));
  // The hint names both places a CA can come from, in both forms.
  EXPECT_THAT(doc.steps[2].hint, AllOf(HasSubstr("ca_cert_file"), HasSubstr("SSL_CERT_FILE")));
  auto text = Operator({"check", config_path_}, untrusting);
  EXPECT_EQ(text.exit_status, 1);
  // Wrapped by words under its first line.
  std::string hint = text.out.substr(text.out.find("\n" + std::string(29, ' ') + "hint: ") + 1);
  hint = std::regex_replace(hint.substr(0, hint.find("\nfailed: step 3 of 5")), std::regex("\n +"),
                            " ");
  EXPECT_EQ(hint, std::string(29, ' ') + "hint: " + doc.steps[2].hint);
  auto garm = Run("ListInstances", untrusting);
  EXPECT_EQ(garm.exit_status, 1);
  EXPECT_THAT(Timeless(garm.err), HasSubstr(Timeless(doc.steps[2].reason)));
  EXPECT_THAT(NewRequests(), IsEmpty());
}

TEST_F(Check, TheConfiguredBundleIsTheCASourceAndAFaultInItFailsTheConfiguration) {
  std::string cert = StartTLSEmulator();
  testing_support::TestCertificateAuthority other_ca(dir_, "other");
  const std::map<std::string, std::string> other = {{"SSL_CERT_FILE", other_ca.cert()}};
  WriteConfig("", cert);
  NewRequests();
  auto trusted = CheckJSON({}, other);
  EXPECT_TRUE(trusted.ok);
  ASSERT_EQ(trusted.steps.size(), 5u);
  EXPECT_EQ(trusted.steps[2].ca, "ca_cert_file " + cert);
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst"));

  const std::string missing = dir_ + "/missing.pem";
  WriteConfig("", missing);
  auto doc = CheckJSON({}, other, 1);
  ASSERT_EQ(doc.steps.size(), 1u);
  EXPECT_EQ(doc.steps[0].reason, "error loading config: error reading ca_cert_file: open " +
                                     missing + ": no such file or directory");
  auto garm = Run("ListInstances", other);
  EXPECT_EQ(garm.exit_status, 1);
  EXPECT_EQ(garm.err, "Error creating provider: " + base::Quote(doc.steps[0].reason));
  EXPECT_THAT(NewRequests(), IsEmpty());
}

// The proxy is the HTTP layer's choice: loopback URLs go directly. The
// proxy here is a closed loopback port, so nothing leaves the machine.
TEST_F(Check, TheProxyForTheURLIsNamedWithItsPasswordMasked) {
  const std::map<std::string, std::string> proxy = {
      {"HTTP_PROXY", "http://proxy-user:pr0xy-s3cret@127.0.0.1:1"}};
  struct Case {
    std::string url;
    std::string words;
  } cases[] = {
      {"http://tarnvelo.invalid", "proxy http://proxy-user:xxxxx@127.0.0.1:1/ (HTTP_PROXY)"},
      {"http://127.0.0.1:1", "proxy none: the URL is exempt from HTTP_PROXY"},
  };
  for (const auto& c : cases) {
    WriteConfig(c.url);
    auto res = Operator({"check", config_path_}, proxy);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_THAT(res.out, HasSubstr(c.words));
    EXPECT_THAT(StepLines(res.out).back(), StartsWith("[3/5] failed "));
  }
}

// Secrets too short or too common to mask everywhere leave the report
// whole: its texts are masked before the report is written, a short secret
// only where it stands as a whole word, so that "1" leaves "step":1 and
// "[1/5]" alone and "e" leaves "failed" whole. Where the platform echoes
// the login, the password is masked all the same.
TEST_F(Check, ShortSecretsLeaveTheReportWholeAndReadable) {
  auto expect_whole = [&](const ReportDoc& doc, std::size_t steps) {
    ASSERT_EQ(doc.steps.size(), steps);
    for (std::size_t i = 0; i < steps; ++i) {
      EXPECT_EQ(doc.steps[i].step, static_cast<std::int64_t>(i + 1));
      EXPECT_EQ(doc.steps[i].name, kStepNames[i]);
      EXPECT_EQ(doc.steps[i].ok, steps == 5 || i + 1 < steps);
    }
  };
  auto expect_text = [&](std::size_t steps) {
    auto text = Operator({"check", config_path_});
    auto lines = StepLines(text.out);
    ASSERT_EQ(lines.size(), steps) << text.out;
    for (std::size_t i = 0; i < steps; ++i) {
      bool ok = steps == 5 || i + 1 < steps;
      EXPECT_THAT(lines[i],
                  StartsWith("[" + std::to_string(i + 1) + "/5] " + (ok ? "ok " : "failed ")));
    }
    EXPECT_THAT(text.out, HasSubstr(steps == 5 ? "ok: every check passed" : "failed: step 4 of 5"));
    EXPECT_THAT(text.out, HasSubstr("cloudlet fra-1"));
  };
  for (const std::string password : {"true", "1", "e"}) {
    SCOPED_TRACE("password " + password);
    emu_.reset();
    StartEmulator({"--password", password});
    WriteFile(dir_ + "/creds.toml", "username = \"garm\"\npassword = \"" + password +
                                        "\"\nrunner_token = \"" + kRunnerToken + "\"\n");
    auto doc = CheckJSON();
    EXPECT_TRUE(doc.ok);
    expect_whole(doc, 5);
    expect_text(5);

    AddFault(R"({"kind":"echo","status":400,"count":3,"endpoint":"login"})");
    auto refused = CheckJSON({}, {}, 1);
    expect_whole(refused, 4);
    ASSERT_EQ(refused.steps.size(), 4u);
    const std::string& error = refused.steps[3].reason;
    EXPECT_THAT(error, HasSubstr("login failed with status 400: request refused: POST "));
    EXPECT_THAT(error, HasSubstr(R"({"password":"xxxxx","username":"garm"})"));
    EXPECT_THAT(error, Not(HasSubstr(R"("password":")" + password + "\"")));
    expect_text(4);
    auto garm = Run("ListInstances");
    EXPECT_THAT(garm.err, StartsWith("failed to run command: failed to list instances"));
    EXPECT_THAT(garm.err, HasSubstr(R"({"password":"xxxxx","username":"garm"})"));
    ClearFaults();
  }
  // Login tokens of one character, one of them the quote of every JSON
  // string.
  for (const std::string token : {"0", R"(\")"}) {
    SCOPED_TRACE("token " + token);
    http::testing::TestServer platform(
        [&token](const httplib::Request& req, httplib::Response& res) {
          res.set_content(req.path == "/api/v1/login" ? R"({"token":")" + token + "\"}" : "",
                          "application/json");
        });
    WriteConfig(platform.URL());
    auto doc = CheckJSON();
    EXPECT_TRUE(doc.ok);
    expect_whole(doc, 5);
    expect_text(5);
  }
}

TEST_F(Check, VersionHelpAndWrongArguments) {
  WriteConfig("http://127.0.0.1:1");
  auto garm = Run("GetVersion");
  ASSERT_EQ(garm.exit_status, 0);
  auto version = Operator({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, garm.out + "\n");
  EXPECT_EQ(version.err, "");

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"check", "--help"}}) {
    auto help = Operator(args);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* words :
         {"check CONFIG_FILE [--pool POOL_ID [--runners]] [--json]", "GARM_COMMAND",
          "GARM_PROVIDER_CONFIG_FILE", "Check a configuration before GARM"}) {
      EXPECT_THAT(help.out, HasSubstr(words));
    }
  }

  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--frobnicate"}, "unknown argument \"--frobnicate\""},
      {{"GetVersion"}, "unknown argument \"GetVersion\""},
      {{"--version", "x"}, "unexpected argument \"x\""},
      {{"check"}, "check needs CONFIG_FILE"},
      {{"check", config_path_, "--pool"}, "--pool needs a pool ID"},
      {{"check", config_path_, "--pool="}, "--pool needs a pool ID"},
      {{"check", config_path_, "--runners"}, "--runners needs --pool POOL_ID"},
      {{"check", config_path_, "--verbose"}, "unknown option \"--verbose\""},
      {{"check", config_path_, config_path_}, "unexpected argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto res = Operator(c.args);
    EXPECT_EQ(res.exit_status, 2) << c.reason;
    EXPECT_EQ(res.out, "");
    EXPECT_THAT(res.err, StartsWith("garm-provider-tarnvelo: " + c.reason));
    EXPECT_THAT(res.err, HasSubstr("Usage:"));
  }
}

// A GARM run opens the log file with O_CREAT, which follows a dangling link
// and creates its target: the check's verdict is the run's.
TEST_F(Check, ALogLinkIsJudgedByTheFileThatAGARMRunWouldCreate) {
  StartEmulator();
  std::filesystem::create_directory(dir_ + "/logs");
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> links;  // link, its target
    std::string created;  // the file a GARM run creates, when it can
    std::string reason;   // else the run's failure after "open LINK: "
  } cases[] = {
      {.what = "a link into a directory that exists",
       .links = {{"a.log", dir_ + "/logs/a.log"}},
       .created = dir_ + "/logs/a.log"},
      {.what = "a relative link, taken from the link's directory",
       .links = {{"logs/b.log", "sub-b.log"}},
       .created = dir_ + "/logs/sub-b.log"},
      {.what = "a chain of links into a missing directory",
       .links = {{"c.log", "c2.log"}, {"c2.log", "missing/c.log"}},
       .reason = "no such file or directory"},
      {.what = "a link to a directory's name",
       .links = {{"d.log", dir_ + "/logs/d/"}},
       .reason = "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [link, target] : c.links) {
      std::filesystem::create_symlink(target, dir_ + "/" + link);
    }
    const std::string link = dir_ + "/" + c.links.front().first;
    WriteConfig();
    Replace(config_path_, log_path_, link);

    bool passes = c.reason.empty();
    auto doc = CheckJSON({}, {}, passes ? 0 : 1);
    ASSERT_GE(doc.steps.size(), 2u);
    const auto& step = doc.steps[1];
    EXPECT_EQ(step.ok, passes);
    auto garm = Run("GetVersion");
    if (passes) {
      EXPECT_EQ(step.exists, false);
      EXPECT_EQ(step.link_target, c.created);
      EXPECT_EQ(garm.exit_status, 0) << garm.err;
      EXPECT_TRUE(std::filesystem::exists(c.created));
    } else {
      EXPECT_EQ(step.reason, "open " + link + ": " + c.reason);
      EXPECT_EQ(garm.exit_status, 2);
      EXPECT_THAT(garm.err, HasSubstr(step.reason));
    }
  }
}

// A platform's answer may hold anything: in the text report its control
// bytes are shown as escapes, so that it can neither clear the screen nor
// write a step line of its own; the JSON report keeps them exactly.
TEST_F(Check, ControlBytesOfAPlatformAnswerAreShownEscaped) {
  const std::string forged = "\x1b[2J\x1b[H\r[4/5] ok      login          user garm\n[5/5] ok";
  http::testing::TestServer platform([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/v1/login") {
      res.status = 401;
      res.set_content(forged, "text/plain");
    }
  });
  WriteConfig(platform.URL());

  auto text = Operator({"check", config_path_});
  EXPECT_EQ(text.exit_status, 1);
  EXPECT_EQ(text.out.find_first_of("\x1b\r"), std::string::npos) << text.out;
  auto lines = StepLines(text.out);
  ASSERT_EQ(lines.size(), 4u) << text.out;
  EXPECT_THAT(lines.back(), StartsWith("[4/5] failed  login "));
  EXPECT_THAT(text.out, HasSubstr("reason: failed to get token: login failed with status 401: "
                                  R"(\x1b[2J\x1b[H\r[4/5] ok      login          user garm\n)"
                                  "[5/5] ok\n"));

  auto doc = CheckJSON({}, {}, 1);
  ASSERT_EQ(doc.steps.size(), 4u);
  EXPECT_EQ(doc.steps[3].reason, "failed to get token: login failed with status 401: " + forged);
}

// --runners names each runner of the pool with its state, from the same one
// listing; the states are the platform's texts, escaped in the text report.
TEST_F(Check, TheRunnersOfThePoolAreListedFromTheOneListing) {
  StartEmulator();
  for (const char* name : {"runner-long-2", "runner-1"}) ASSERT_EQ(Create(name).exit_status, 0);
  ASSERT_EQ(Create("other-pool", kOtherPoolID).exit_status, 0);
  // Made by someone else with the pool's prefix; its name goes into JSON.
  CreateForeignInstance(R"(garm-0a1b2c3d-x\u001b[2J)");
  const std::string stuck = "garm-0a1b2c3d-runner-long-2";
  const std::string state = "Creat\x1b[2Jing\r[5/5] ok";
  AddFault(R"({"kind":"pending","count":2,"name":")" + stuck +
           R"(","state":"Creat\u001b[2Jing\r[5/5] ok"})");
  NewRequests();

  auto text = Operator({"check", config_path_, "--pool", kPoolID, "--runners"});
  EXPECT_EQ(text.exit_status, 0) << text.out;
  EXPECT_EQ(text.out.find_first_of("\x1b\r"), std::string::npos) << text.out;
  EXPECT_EQ(StepLines(text.out).size(), 5u) << text.out;
  // One line each, in name order, the states in one column.
  const std::string margin(29, ' ');
  EXPECT_THAT(text.out, HasSubstr("states Creat\\x1b[2Jing\\r[5/5] ok 1, Ready 2\n" + margin +
                                  "runner garm-0a1b2c3d-runner-1       Ready\n" + margin +
                                  "runner " + stuck + "  Creat\\x1b[2Jing\\r[5/5] ok\n" + margin +
                                  "runner garm-0a1b2c3d-x\\x1b[2J       Ready\n"));
  EXPECT_THAT(text.out, Not(HasSubstr("other-pool")));

  auto doc = CheckJSON({"--pool", kPoolID, "--runners"});
  ASSERT_EQ(doc.steps.size(), 5u);
  EXPECT_EQ(doc.steps[4].runners, (std::vector<RunnerDoc>{
                                      {.name = "garm-0a1b2c3d-runner-1", .state = "Ready"},
                                      {.name = stuck, .state = state},
                                      {.name = "garm-0a1b2c3d-x\x1b[2J", .state = "Ready"},
                                  }));
  EXPECT_THAT(NewRequests(), ElementsAre("login", "ShowAppInst", "login", "ShowAppInst"));
}

TEST_F(Check, OneAppInstanceIsSaidInTheSingular) {
  StartEmulator();
  struct Case {
    std::string create, words;
  } cases[] = {
      {"", " 0 App instances,"},
      {"runner-1", " 1 App instance,"},
      {"runner-2", " 2 App instances,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    if (!c.create.empty()) {
      ASSERT_EQ(Create(c.create).exit_status, 0);
    }
    auto text = Operator({"check", config_path_});
    EXPECT_EQ(text.exit_status, 0);
    EXPECT_THAT(text.out, HasSubstr(c.words));
    EXPECT_THAT(text.out, Not(HasSubstr(" 1 App instances")));
  }
}

// After "--" nothing is an option: a configuration file may be named
// "--help".
TEST_F(Check, ADoubleDashEndsTheOptions) {
  StartEmulator();
  std::filesystem::copy_file(config_path_, dir_ + "/--help");
  auto res = Operator({"check", "--", "--help"});
  EXPECT_EQ(res.exit_status, 0) << res.out << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_THAT(res.out, HasSubstr(": check of --help\n"));
  EXPECT_THAT(res.out, HasSubstr("ok: every check passed"));
  EXPECT_THAT(res.out, Not(HasSubstr("Usage:")));
}

// GARM runs the provider in its own working directory, which is not the
// operator's: a relative credentials_file gets a note (a relative log_file
// fails the log-file step: log_file_test.cpp).
TEST_F(Check, RelativePathsGetANote) {
  StartEmulator();
  Replace(config_path_, dir_ + "/creds.toml", "creds.toml");
  auto res = Operator({"check", config_path_});
  EXPECT_EQ(res.exit_status, 0) << res.out << res.err;
  EXPECT_THAT(res.out, HasSubstr("note: credentials_file creds.toml is relative: GARM takes it "
                                 "from its own working directory\n"));
}

// The mistakes an operator makes in the two files: check fails at the step
// that names the fix, while a GARM run with the same files does what it has
// always done (it ignores unknown keys and takes empty values).
TEST_F(Check, EachMistakeInTheFilesIsNamedWithItsFixWhileRunsStayAsTheyWere) {
  StartEmulator();
  const std::string creds = dir_ + "/creds.toml";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    int status;  // of the check
    std::size_t step;
    std::vector<std::string> words;  // in the failed step's reason, or its notes
    std::vector<std::string> not_words;
    int garm_status;  // of GetVersion with the same files
    std::string garm_err;
  } cases[] = {
      {.what = "organisation",
       .arrange =
           [&] { Replace(config_path_, "organization = \"ci-org\"", "organisation = \"ci-org\""); },
       .status = 1,
       .step = 1,
       .words = {config_path_ + " line 5: unknown key tarn_velo.organisation (did you mean "
                                "tarn_velo.organization?)"},
       .garm_status = 0},
      {.what = "default_flavour",
       .arrange = [&] { Replace(config_path_, "default_flavor", "default_flavour"); },
       .status = 1,
       .step = 1,
       .words = {"line 7: unknown key tarn_velo.default_flavour (did you mean "
                 "tarn_velo.default_flavor?)"},
       .garm_status = 0},
      {.what = "urll",
       .arrange = [&] { Replace(config_path_, "url =", "urll ="); },
       .status = 1,
       .step = 1,
       .words = {"error loading config: error validating config: tarn_velo.url is not defined in "
                 "provider config\n",
                 "line 4: unknown key tarn_velo.urll (did you mean tarn_velo.url?)"},
       .not_words = {"[tarn-velo]"},
       .garm_status = 1,
       .garm_err = "tarn_velo.url is not defined in provider config (note: TOML section must be "
                   "[tarn_velo] not [tarn-velo])"},
      {.what = "logfile",
       .arrange = [&] { Replace(config_path_, "log_file =", "logfile ="); },
       .status = 1,
       .step = 1,
       .words = {"log_file is not defined in provider config\n",
                 "line 1: unknown key logfile (did you mean log_file?)"},
       .not_words = {"[tarn-velo]"},
       .garm_status = 1,
       .garm_err = "log_file is not defined in provider config (note: TOML section"},
      {.what = "credential_file",
       .arrange = [&] { Replace(config_path_, "credentials_file =", "credential_file ="); },
       .status = 1,
       .step = 1,
       .words = {"error loading config: error decoding creds: open : no such file or directory\n",
                 "line 2: unknown key credential_file (did you mean credentials_file?)"},
       .garm_status = 1,
       .garm_err = "error decoding creds: open : no such file or directory"},
      {.what = "[tarn-velo]",
       .arrange = [&] { Replace(config_path_, "[tarn_velo]", "[tarn-velo]"); },
       .status = 1,
       .step = 1,
       .words = {"(note: TOML section must be [tarn_velo] not [tarn-velo])",
                 "unknown key tarn-velo (did you mean tarn_velo?)"},
       .garm_status = 1,
       .garm_err = "(note: TOML section must be [tarn_velo] not [tarn-velo])"},
      {.what = "a misspelt credentials key",
       .arrange = [&] { Replace(creds, "password =", "pasword ="); },
       .status = 1,
       .step = 1,
       .words = {creds + " line 2: unknown key pasword (did you mean password?)"},
       .garm_status = 0},
      {.what = "empty values a run needs",
       .arrange =
           [&] {
             Replace(config_path_, "\"ci-org\"", "\"\"");
             Replace(config_path_, "region = \"EU\"\n", "");
             Replace(config_path_, "name = \"fra-1\"", "name = \"\"");
           },
       .status = 1,
       .step = 1,
       .words = {config_path_ +
                 ": tarn_velo.organization, tarn_velo.region and "
                 "tarn_velo.cloudlet.name are empty or missing: every App and App instance is "
                 "made with them"},
       .garm_status = 0},
      {.what = "an empty default_flavor",
       .arrange = [&] { Replace(config_path_, "\"tv.medium\"", "\"\""); },
       .status = 1,
       .step = 1,
       .words = {": tarn_velo.default_flavor is empty or missing"},
       .garm_status = 0},
      {.what = "an empty password",
       .arrange = [&] { Replace(creds, kPassword, ""); },
       .status = 1,
       .step = 1,
       .words = {creds + ": password is empty or missing: the login needs username and password"},
       .garm_status = 0},
      {.what = "a url without its scheme",
       .arrange = [&] { Replace(config_path_, "http://127.0.0.1:", "127.0.0.1:"); },
       .status = 1,
       .step = 1,
       .words = {"tarn_velo.url 127.0.0.1:", "is not an absolute http:// or https:// URL",
                 "write it as https://host[:port][/path]"},
       .garm_status = 0},
      {.what = "a credentials file others can read",
       .arrange = [&] { std::filesystem::permissions(creds, std::filesystem::perms(0644)); },
       .status = 0,
       .step = 5,
       .words = {"credentials_file " + creds +
                 " can be read by others than its owner (mode "
                 "0644): chmod 600 " +
                 creds},
       .garm_status = 0},
      {.what = "a credentials file its group can read",
       .arrange = [&] { std::filesystem::permissions(creds, std::filesystem::perms(0640)); },
       .status = 0,
       .step = 5,
       .words = {"can be read by others than its owner (mode 0640)"},
       .garm_status = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig();
    std::filesystem::permissions(creds, std::filesystem::perms(0600));
    c.arrange();
    auto doc = CheckJSON({}, {}, c.status);
    ASSERT_EQ(doc.steps.size(), c.step);
    const StepDoc& judged = c.status == 0 ? doc.steps[0] : doc.steps.back();
    std::string said = judged.reason + "\n" + judged.hint;
    for (const auto& note : judged.notes) said += "\n" + note;
    for (const auto& w : c.words) EXPECT_THAT(said, HasSubstr(w));
    for (const auto& w : c.not_words) EXPECT_THAT(said, Not(HasSubstr(w)));
    auto text = Operator({"check", config_path_});
    EXPECT_EQ(text.exit_status, c.status);
    EXPECT_EQ(StepLines(text.out).size(), c.step) << text.out;

    auto garm = Run("GetVersion");
    EXPECT_EQ(garm.exit_status, c.garm_status) << garm.err;
    EXPECT_THAT(garm.err, HasSubstr(c.garm_err));
    EXPECT_THAT(garm.err, Not(HasSubstr("unknown key")));
  }
  // A file with every mistake of a run that works is still listed by a run.
  WriteConfig();
  Replace(config_path_, "default_flavor", "default_flavour");
  ASSERT_EQ(Create("runner-1").exit_status, 0);
  EXPECT_THAT(Run("ListInstances").out, HasSubstr("\"name\":\"runner-1\""));
}

// The password goes unencrypted over http:// to anything but this machine.
// The proxy is a closed loopback port, so nothing leaves the machine.
TEST_F(Check, APasswordSentWithoutTLSToAnotherHostIsWarnedOf) {
  const std::map<std::string, std::string> proxy = {{"HTTP_PROXY", "http://127.0.0.1:1"}};
  const std::string warning =
      "the password is sent to tarnvelo.invalid over http://, unencrypted: "
      "use https://";
  WriteConfig("http://tarnvelo.invalid");
  auto doc = CheckJSON({}, proxy, 1);
  ASSERT_EQ(doc.steps.size(), 3u);
  EXPECT_THAT(doc.steps[0].notes, testing::Contains(warning));
  for (const char* url : {"http://localhost:1", "http://127.0.0.1:1", "https://tarnvelo.invalid"}) {
    SCOPED_TRACE(url);
    WriteConfig(url);
    auto local = CheckJSON({}, proxy, 1);
    ASSERT_GE(local.steps.size(), 1u);
    EXPECT_THAT(local.steps[0].notes, Not(testing::Contains(HasSubstr("unencrypted"))));
  }
}

// A section is matched as keys are: [TARN_VELO] beside [tarn_velo.cloudlet]
// gives its url to runs and to check alike.
TEST_F(Check, ASectionInCapitalsIsReadAsRunsReadIt) {
  StartEmulator();
  ASSERT_EQ(Create("runner-1").exit_status, 0);
  Replace(config_path_, "[tarn_velo]\n", "[TARN_VELO]\n");
  auto doc = CheckJSON({"--pool", kPoolID});
  ASSERT_EQ(doc.steps.size(), 5u);
  EXPECT_EQ(doc.steps[4].pool_runners, 1);
  auto garm = Run("ListInstances");
  EXPECT_EQ(garm.exit_status, 0) << garm.err;
  EXPECT_THAT(garm.out, HasSubstr("\"name\":\"runner-1\""));
}

// --pool says which names it searched, and when the ID is not as GARM
// passes it, what GARM would pass.
TEST_F(Check, ThePoolsNamePrefixIsShownAndAnIDInAnotherFormIsNamed) {
  StartEmulator();
  ASSERT_EQ(Create("runner-1").exit_status, 0);
  const std::string canonical = kPoolID;
  auto upper = canonical;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string bare = canonical;
  std::erase(bare, '-');
  struct Case {
    std::string id;
    std::int64_t runners;
    std::string note;  // "" for none
  } cases[] = {
      {canonical, 1, ""},
      {"ubuntu-22-x64-" + canonical, 0, ""},
      {upper, 0,
       "pool ID " + upper +
           " is not in the form GARM passes (a lower-case UUID with dashes, or "
           "a scale set's <name>-<entity UUID>): GARM passes it as " +
           canonical + ", whose runners' names begin garm-0a1b2c3d-"},
      {bare, 0, "GARM passes it as " + canonical},
      {"{" + canonical + "}", 0, "GARM passes it as " + canonical},
      {"short", 0,
       "is not in the form GARM passes (a lower-case UUID with dashes, or a scale "
       "set's <name>-<entity UUID>): GARM's runs of this pool list other names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto doc = CheckJSON({"--pool", c.id});
    ASSERT_EQ(doc.steps.size(), 5u);
    const auto& step = doc.steps[4];
    EXPECT_EQ(step.pool_runners, c.runners);
    // The scale set's and the other IDs' tags are naming's to choose.
    if (c.id == canonical) {
      EXPECT_EQ(step.pool_prefix, "garm-0a1b2c3d-");
    } else {
      EXPECT_THAT(step.pool_prefix, AllOf(StartsWith("garm-"), Not(StartsWith("garm-0a1b2c3d-")),
                                          testing::EndsWith("-")));
    }
    if (c.note.empty()) {
      EXPECT_THAT(step.notes, IsEmpty());
    } else {
      ASSERT_EQ(step.notes.size(), 1u);
      EXPECT_THAT(step.notes[0], HasSubstr(c.note));
    }
  }
  auto text = Operator({"check", config_path_, "--pool", canonical});
  EXPECT_THAT(std::regex_replace(text.out, std::regex("\n +"), " "),
              HasSubstr("1 in pool " + canonical + ", names beginning garm-0a1b2c3d-,"));
}

// ca_cert_file set to a CA that does not sign the server's certificate
// gets the hint about ca_cert_file, not the one about naming a CA.
TEST_F(Check, ACACertFileThatDoesNotSignTheServerIsNamedInTheHint) {
  StartTLSEmulator();
  testing_support::TestCertificateAuthority other_ca(dir_, "other");
  WriteConfig("", other_ca.cert());
  auto doc = CheckJSON({}, {}, 1);
  ASSERT_EQ(doc.steps.size(), 3u);
  EXPECT_EQ(doc.steps[2].hint,
            "ca_cert_file is set, and it does not sign this server's certificate");
}

// Each cause of a connection that never reached the platform gets its own
// hint, told by what the exchange found: a certificate for another host,
// https:// to a plain port and http:// to a TLS one.
TEST_F(Check, EachConnectionMismatchGetsTheHintOfItsCause) {
  struct Case {
    bool tls_server;
    std::string scheme, host;
    bool ca_cert_file;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {true, "https", "localhost", true,
       "the server's certificate names 127.0.0.1, not localhost, the host of url: use one of "
       "those names in url, or give the server a certificate for localhost"},
      {false, "https", "127.0.0.1", false,
       "the server does not speak TLS: use http://, or the port that serves https"},
      {true, "http", "127.0.0.1", false, "the server speaks TLS: use https://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme + "://" + c.host + (c.tls_server ? " to TLS" : " to plain HTTP"));
    std::string ca;
    if (c.tls_server) {
      ca = StartTLSEmulator();
    } else {
      emu_.reset();
      StartEmulator();
    }
    const std::string& url = emu_->url();
    const std::string port = url.substr(url.rfind(':'));
    WriteConfig(c.scheme + "://" + c.host + port, c.ca_cert_file ? ca : "");
    auto doc = CheckJSON({}, {}, 1);
    ASSERT_EQ(doc.steps.size(), 3u);
    EXPECT_EQ(doc.steps[2].name, "connection");
    EXPECT_EQ(doc.steps[2].hint, c.hint) << doc.steps[2].reason;
  }
}

// The listing is counted while it arrives: a platform whose every runner
// has a state of its own gets the first 100 states counted by name and the
// others together, while --runners still lists each runner's own.
TEST_F(Check, StatesBeyondTheFirstHundredAreCountedTogether) {
  constexpr int kRunners = 150;
  std::string listing;
  for (int i = 0; i < kRunners; ++i) {
    listing += R"({"data":{"key":{"organization":"ci-org","name":"garm-0a1b2c3d-r)" +
               std::to_string(1000 + i) + R"("},"state":"S)" + std::to_string(1000 + i) + "\"}}\n";
  }
  listing += R"({"data":{"key":{"organization":"ci-org","name":"garm-99887766-x"},"state":"Q"}})";
  http::testing::TestServer platform([&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(
        req.path == "/api/v1/login" ? R"({"token":"t0k3n-0f-the-l1st1ng-test"})" : listing,
        "application/json");
  });
  WriteConfig(platform.URL());
  auto doc = CheckJSON({"--pool", kPoolID, "--runners"});
  ASSERT_EQ(doc.steps.size(), 5u);
  const auto& step = doc.steps[4];
  EXPECT_EQ(step.app_instances, kRunners + 1);
  EXPECT_EQ(step.pool_runners, kRunners);
  EXPECT_EQ(step.pool_states.size(), 101u);
  EXPECT_EQ(step.pool_states.at("(other states)"), 50);
  EXPECT_EQ(step.pool_states.at("S1099"), 1);
  EXPECT_EQ(step.pool_states.count("S1100"), 0u);
  ASSERT_TRUE(step.runners.has_value());
  ASSERT_EQ(step.runners->size(), static_cast<std::size_t>(kRunners));
  EXPECT_EQ(step.runners->back(), (RunnerDoc{.name = "garm-0a1b2c3d-r1149", .state = "S1149"}));
}

}  // namespace
}  // namespace e2e
