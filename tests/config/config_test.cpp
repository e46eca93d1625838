// Loading the provider configuration and the credentials file: messages,
// key matching, the cloudlet table forms and hostile files.
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mask/registry.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::ErrorIs;

constexpr std::string_view kNote = " (note: TOML section must be [tarn_velo] not [tarn-velo])";

// Each test writes its files into a directory of its own.
class TempDir : public ::testing::Test {
 protected:
  std::string Write(std::string_view name, std::string_view content) {
    return dir_.WriteFile(name, content);
  }

  testing_support::ScopedTempDir dir_{"config_test"};
};

using ConfigFile = TempDir;

TEST_F(ConfigFile, ReadsEveryField) {
  auto path = Write("config.toml", R"(
log_file = "/var/log/garm/tarnvelo.log"
credentials_file = "/etc/garm/creds.toml"

[tarn_velo]
url = "https://console.example.com"
organization = "acme"
region = "EU"
default_flavor = "m4.small"
ca_cert_file = "/etc/garm/private-ca.pem"
timeout = 30

[tarn_velo.cloudlet]
organization = "cloudlet-org"
name = "munich"

[unrelated]
key = 1
)");
  auto cfg = NewConfig(path);
  ASSERT_OK(cfg);
  EXPECT_EQ(cfg->LogFile, "/var/log/garm/tarnvelo.log");
  EXPECT_EQ(cfg->CredentialsFile, "/etc/garm/creds.toml");
  EXPECT_EQ(cfg->TarnVelo.URL, "https://console.example.com");
  EXPECT_EQ(cfg->TarnVelo.Organization, "acme");
  EXPECT_EQ(cfg->TarnVelo.Region, "EU");
  EXPECT_EQ(cfg->TarnVelo.DefaultFlavor, "m4.small");
  EXPECT_EQ(cfg->TarnVelo.CloudletKey.Organization, "cloudlet-org");
  EXPECT_EQ(cfg->TarnVelo.CloudletKey.Name, "munich");
  EXPECT_EQ(cfg->TarnVelo.CACertFile, "/etc/garm/private-ca.pem");
}

// GARM's working directory is its own, so a relative ca_cert_file is taken
// from the directory of the configuration file, as it was named.
TEST_F(ConfigFile, ARelativeCACertFileLiesBesideTheConfiguration) {
  fs::create_directory(dir_.Path("etc"));
  const std::string body = "log_file = \"l\"\n[tarn_velo]\nurl = \"u\"\n";
  Write("etc/c.toml", body + "ca_cert_file = \"certs/ca.pem\"\n");
  Write("etc/abs.toml", body + "ca_cert_file = \"/srv/ca.pem\"\n");
  Write("etc/none.toml", body);
  Write("etc/upper.toml", body + "CA_Cert_File = \"ca.pem\"\n");
  struct Case {
    std::string config, cwd, want;
  } cases[] = {
      {dir_.Path("etc/c.toml"), "/", dir_.Path("etc/certs/ca.pem")},
      {"etc/c.toml", dir_.path(), "etc/certs/ca.pem"},
      {"c.toml", dir_.Path("etc"), "certs/ca.pem"},
      {dir_.Path("etc/abs.toml"), "/", "/srv/ca.pem"},
      {dir_.Path("etc/none.toml"), "/", ""},
      {dir_.Path("etc/upper.toml"), "/", dir_.Path("etc/ca.pem")},
  };
  const auto before = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config + " from " + c.cwd);
    fs::current_path(c.cwd);
    auto cfg = NewConfig(c.config);
    fs::current_path(before);
    ASSERT_OK(cfg);
    EXPECT_EQ(cfg->TarnVelo.CACertFile, c.want);
  }
}

TEST_F(ConfigFile, CloudletInEveryTomlForm) {
  const char* forms[] = {
      "[tarn_velo]\nurl = \"u\"\n[tarn_velo.cloudlet]\norganization = \"o\"\nname = \"n\"\n",
      "[tarn_velo]\nurl = \"u\"\ncloudlet.organization = \"o\"\ncloudlet.name = \"n\"\n",
      "[tarn_velo]\nurl = \"u\"\ncloudlet = { organization = \"o\", name = \"n\" }\n",
      // The parentheses mark one form written on two lines.
      ("tarn_velo.url = \"u\"\ntarn_velo.cloudlet.organization = \"o\"\n"
       "tarn_velo.cloudlet.name = \"n\"\n"),
      "tarn_velo = { url = \"u\", cloudlet = { organization = \"o\", name = \"n\" } }\n",
  };
  for (const char* form : forms) {
    auto cfg = NewConfig(Write("c.toml", std::string("log_file = \"l\"\n") + form));
    ASSERT_OK(cfg) << form;
    EXPECT_EQ(cfg->TarnVelo.URL, "u") << form;
    EXPECT_EQ(cfg->TarnVelo.CloudletKey.Organization, "o") << form;
    EXPECT_EQ(cfg->TarnVelo.CloudletKey.Name, "n") << form;
  }
}

TEST_F(ConfigFile, KeysMatchExactlyThenIgnoringCase) {
  auto cfg = NewConfig(Write("c.toml", R"(
LOG_FILE = "/log"
Credentials_File = "/creds"
[TARN_VELO]
URL = "https://x"
[TARN_VELO.Cloudlet]
NAME = "c1"
)"));
  ASSERT_OK(cfg);
  EXPECT_EQ(cfg->LogFile, "/log");
  EXPECT_EQ(cfg->CredentialsFile, "/creds");
  EXPECT_EQ(cfg->TarnVelo.URL, "https://x");
  EXPECT_EQ(cfg->TarnVelo.CloudletKey.Name, "c1");

  // An exact key wins over one that differs in case, wherever it stands.
  cfg = NewConfig(Write("c.toml",
                        "LOG_FILE = \"upper\"\nlog_file = \"exact\"\n"
                        "[tarn_velo]\nurl = \"u\"\n"));
  ASSERT_OK(cfg);
  EXPECT_EQ(cfg->LogFile, "exact");
}

TEST_F(ConfigFile, Messages) {
  struct Case {
    const char* content;
    std::string want;
  } cases[] = {
      {"",
       "error validating config: log_file is not defined in provider config" + std::string(kNote)},
      {"[tarn_velo]\norganization = \"o\"\n",
       "error validating config: log_file is not defined in provider config" + std::string(kNote)},
      {"log_file = \"l\"\n[tarn-velo]\nurl = \"https://x\"\n",
       "error validating config: tarn_velo.url is not defined in provider config" +
           std::string(kNote)},
      {"log_file = \"l\"\n[tarn_velo]\nurl = \"\"\n",
       "error validating config: tarn_velo.url is not defined in provider config" +
           std::string(kNote)},
      {"log_file = \"l\"\n[tarn_velo]\nurl = 5\n",
       R"(error decoding config: toml: line 3: key "url": expected a string, found integer)"},
      {"log_file = true\n",
       R"(error decoding config: toml: line 1: key "log_file": expected a string, found boolean)"},
      {"\nLog_File = [\"a\"]\n",
       R"(error decoding config: toml: line 2: key "Log_File": expected a string, found array)"},
      {"log_file = \"l\"\ntarn_velo = \"x\"\n",
       R"(error decoding config: toml: line 2: key "tarn_velo": expected a table, found string)"},
      {"log_file = \"l\"\n[[tarn_velo]]\nurl = \"u\"\n",
       R"(error decoding config: toml: line 2: key "tarn_velo": expected a table, found array)"},
      {"log_file = \"l\"\n[tarn_velo]\nurl = \"u\"\ncloudlet = 1.5\n",
       R"(error decoding config: toml: line 4: key "cloudlet": expected a table, found float)"},
      {"log_file = \"l\"\n[tarn_velo]\nurl = \"u\"\n[tarn_velo.cloudlet]\nname = 1979-05-27\n",
       R"(error decoding config: toml: line 5: key "name": expected a string, found date)"},
  };
  for (const auto& c : cases) {
    auto cfg = NewConfig(Write("c.toml", c.content));
    ASSERT_FALSE(cfg.has_value()) << c.content;
    EXPECT_EQ(cfg.error().Text(), c.want) << c.content;
  }
}

TEST_F(ConfigFile, SyntaxErrorGivesTheLine) {
  auto cfg = NewConfig(Write("c.toml", "log_file = \"l\"\n[tarn_velo]\nurl = \"unterminated\n"));
  ASSERT_FALSE(cfg.has_value());
  EXPECT_TRUE(cfg.error().Text().starts_with("error decoding config: toml: line 3 column "))
      << cfg.error().Text();
  ASSERT_NE(cfg.error().Cause(), nullptr);
  EXPECT_TRUE(cfg.error().Cause()->Text().starts_with("toml: line 3")) << cfg.error().Text();
}

TEST_F(ConfigFile, OpenErrorsNameThePathAndTheReason) {
  std::string missing = dir_.Path("missing.toml");
  struct Case {
    std::string path, want;
  } cases[] = {
      {missing, "error decoding config: open " + missing + ": no such file or directory"},
      {"", "error decoding config: open : no such file or directory"},
      {dir_.path(), "error decoding config: read " + dir_.path() + ": is a directory"},
  };
  for (const auto& c : cases) {
    auto cfg = NewConfig(c.path);
    ASSERT_FALSE(cfg.has_value()) << c.path;
    EXPECT_EQ(cfg.error().Text(), c.want);
  }
}

// Valid TOML of exactly size bytes: a key, then a comment that fills up.
std::string PaddedConfig(std::size_t size) {
  std::string text = "log_file = \"l\"\n[tarn_velo]\nurl = \"https://x\"\n#";
  text.append(size - text.size() - 1, 'p');
  return text + "\n";
}

TEST_F(ConfigFile, OnlyRegularFilesOfAtMostOneMiBAreRead) {
  std::string fifo = dir_.Path("fifo.toml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string full = Write("full.toml", PaddedConfig(1 << 20));
  std::string over = Write("over.toml", PaddedConfig((1 << 20) + 1));
  fs::create_symlink(full, dir_.Path("link.toml"));
  fs::create_symlink(dir_.Path("link.toml"), dir_.Path("link2.toml"));
  const std::string e = "error decoding config: read ";
  struct Case {
    std::string path, want;
  } cases[] = {
      {full, ""},
      {dir_.Path("link2.toml"), ""},
      {over, e + over + ": file is larger than 1 MiB"},
      // An empty device would otherwise read as an empty configuration.
      {"/dev/null", e + "/dev/null: not a regular file but a character device"},
      {fifo, e + fifo + ": not a regular file but a named pipe"},
  };
  for (const auto& c : cases) {
    auto cfg = NewConfig(c.path);
    EXPECT_EQ(cfg.has_value() ? "" : cfg.error().Text(), c.want) << c.path;
  }
}

TEST_F(ConfigFile, TheCredentialsSecretsAreMaskedFromThenOn) {
  ASSERT_OK(NewCredentials(Write("empty.toml", "username = \"u\"\npassword = \"\"\n")));
  EXPECT_EQ(mask::Redact("u p"), "u p");  // nothing empty is masked
  auto creds = NewCredentials(Write(
      "creds.toml", "username = \"u\"\npassword = \"c0nf-pw\"\nrunner_token = \"c0nf-rt\"\n"));
  ASSERT_TRUE(creds);
  EXPECT_EQ(mask::Redact("u c0nf-pw c0nf-rt"), "u xxxxx xxxxx");
}

TEST(ConfigValidate, ChecksLogFileThenUrlOnly) {
  struct Case {
    std::string log_file, url, want;
  } cases[] = {
      {.log_file = "", .want = "log_file is not defined in provider config"},
      {.log_file = "", .url = "https://x", .want = "log_file is not defined in provider config"},
      {.log_file = "l", .want = "tarn_velo.url is not defined in provider config"},
      {.log_file = "l", .url = "https://x"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.LogFile = c.log_file;
    cfg.TarnVelo.URL = c.url;
    auto st = cfg.Validate();
    EXPECT_EQ(st.has_value() ? "" : st.error().Text(), c.want) << c.log_file << "|" << c.url;
  }
}

using CredentialsFile = TempDir;

TEST_F(CredentialsFile, ReadsUserPasswordAndRunnerToken) {
  struct Case {
    const char* content;
    std::string username, password, token;
  } cases[] = {
      {.content = "username = \"admin\"\npassword = \"s3cret\"\n",
       .username = "admin",
       .password = "s3cret",
       .token = "zibor"},
      {.content = "USERNAME = \"admin\"\nPassword = \"p\"\nrunner_token = \"own\"\n",
       .username = "admin",
       .password = "p",
       .token = "own"},
      {.content = "runner_token = \"\"\n"},
      {.content = "", .token = "zibor"},
      {.content = "[other]\nusername = \"not this\"\n", .token = "zibor"},
  };
  for (const auto& c : cases) {
    auto creds = NewCredentials(Write("creds.toml", c.content));
    ASSERT_OK(creds) << c.content;
    EXPECT_EQ(creds->Username, c.username) << c.content;
    EXPECT_EQ(creds->Password, c.password) << c.content;
    EXPECT_EQ(creds->RunnerToken, c.token) << c.content;
  }
}

TEST_F(CredentialsFile, Errors) {
  std::string missing = dir_.Path("creds.toml");
  struct Case {
    std::string path, want;
  } cases[] = {
      {missing, "error decoding creds: open " + missing + ": no such file or directory"},
      {"", "error decoding creds: open : no such file or directory"},
      {Write("c.toml", "username = \"u\"\npassword = 12345\n"),
       R"(error decoding creds: toml: line 2: key "password": expected a string, found integer)"},
  };
  for (const auto& c : cases) {
    auto creds = NewCredentials(c.path);
    ASSERT_FALSE(creds.has_value()) << c.path;
    EXPECT_EQ(creds.error().Text(), c.want);
  }
}

TEST_F(CredentialsFile, SyntaxErrorsDoNotRepeatTheSecret) {
  struct Case {
    const char* content;
    const char* secret;
  } cases[] = {
      {"password = \"abc\\qdef\"\n", "\\q"},
      {"password = 98765432109876543210987\n", "98765432109876543210987"},
      {"password = hunter2\n", "'h'"},
      {"runner_token = 1979-13-01\n", "13"},
  };
  for (const auto& c : cases) {
    auto creds = NewCredentials(Write("c.toml", c.content));
    ASSERT_FALSE(creds.has_value()) << c.content;
    const auto& text = creds.error().Text();
    EXPECT_TRUE(text.starts_with("error decoding creds: toml: line 1 column ")) << text;
    EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
  }
  // Words of the parser that do not come from the value stay.
  auto creds = NewCredentials(Write("c.toml", "password \"x\"\n"));
  ASSERT_FALSE(creds.has_value());
  EXPECT_NE(creds.error().Text().find("'='"), std::string::npos) << creds.error().Text();
}

TEST_F(ConfigFile, HostileFilesFailCleanly) {
  std::string deep_inline = "log_file = ";
  for (int i = 0; i < 100000; ++i) deep_inline += "{a=";
  deep_inline += "1" + std::string(100000, '}');
  std::string deep_array = "log_file = " + std::string(100000, '[') + std::string(100000, ']');
  std::string deep_dotted;
  for (int i = 0; i < 100000; ++i) deep_dotted += "a.";
  deep_dotted += "b = 1\n";
  std::string deep_header = "[" + deep_dotted.substr(0, deep_dotted.size() - 7) + "]\n";
  std::string dotted_in_inline = "x = ";
  for (int i = 0; i < 200; ++i) dotted_in_inline += "{k.k.k.k = ";
  dotted_in_inline += "1" + std::string(200, '}');
  std::string one_too_deep = "x = " + std::string(256, '[') + std::string(256, ']');
  std::string garbage(1 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& ch : garbage) ch = static_cast<char>(rng());

  for (const std::string& content :
       {deep_inline, deep_array, one_too_deep, deep_dotted, deep_header, dotted_in_inline, garbage,
        std::string("log_file = \"a\0b\"\n", 17), std::string("log_file = \"\xff\xfe\"\n")}) {
    auto cfg = NewConfig(Write("c.toml", content));
    ASSERT_FALSE(cfg.has_value());
    EXPECT_TRUE(cfg.error().Text().starts_with("error decoding config: toml: line "))
        << cfg.error().Text().substr(0, 200);
  }
}

TEST_F(ConfigFile, NestingWithinTheBoundIsAccepted) {
  // x sits one level down, its arrays fill the rest up to the bound.
  std::string arrays = "log_file = \"l\"\nx = " + std::string(255, '[') + std::string(255, ']') +
                       "\n[tarn_velo]\nurl = \"u\"\n";
  std::string tables = "log_file = \"l\"\n";
  for (int i = 0; i < 300; ++i) tables += "t" + std::to_string(i) + " = {}\n";
  tables += "s = \"\"\"a.b.c \"\"\"\"\n[tarn_velo]\nurl = \"u\"\n";
  for (const auto& content : {arrays, tables}) {
    auto cfg = NewConfig(Write("c.toml", content));
    ASSERT_OK(cfg);
    EXPECT_EQ(cfg->TarnVelo.URL, "u");
  }
}

TEST_F(ConfigFile, NulInAPathIsRefused) {
  // TOML allows \u0000 in a string; such a path cannot name a file.
  auto cfg = NewConfig(Write("c.toml",
                             "log_file = \"l\"\ncredentials_file = \"/tmp/a\\u0000b\"\n"
                             "[tarn_velo]\nurl = \"u\"\n"));
  ASSERT_OK(cfg);
  ASSERT_EQ(cfg->CredentialsFile, std::string("/tmp/a\0b", 8));
  auto creds = NewCredentials(cfg->CredentialsFile);
  ASSERT_FALSE(creds.has_value());
  EXPECT_EQ(creds.error().Text(),
            std::string("error decoding creds: open /tmp/a\0b: invalid argument", 53));
}

// A section's keys are read from every table whose name matches the
// section's as a key's is matched: the exact name first, then the others.
TEST_F(ConfigFile, ASectionIsEveryTableWhoseNameMatchesIgnoringCase) {
  auto cfg = NewConfig(Write("c.toml", R"(
log_file = "/log"
[TARN_VELO]
url = "https://upper"
region = "upper-region"
[tarn_velo.cloudlet]
name = "c1"
[tarn_velo]
region = "exact-region"
)"));
  ASSERT_OK(cfg);
  EXPECT_EQ(cfg->TarnVelo.URL, "https://upper");
  EXPECT_EQ(cfg->TarnVelo.Region, "exact-region");
  EXPECT_EQ(cfg->TarnVelo.CloudletKey.Name, "c1");

  cfg = NewConfig(Write("c.toml",
                        "log_file = \"l\"\n[Tarn_Velo]\nurl = \"u\"\n"
                        "[tarn_velo.Cloudlet]\norganization = \"o\"\n"
                        "[TARN_VELO.CLOUDLET]\nname = \"n\"\n"));
  ASSERT_OK(cfg);
  EXPECT_EQ(cfg->TarnVelo.URL, "u");
  EXPECT_EQ(cfg->TarnVelo.CloudletKey.Organization, "o");
  EXPECT_EQ(cfg->TarnVelo.CloudletKey.Name, "n");

  // Any of them of another type is the reader's error.
  EXPECT_THAT(
      NewConfig(Write("c.toml", "log_file = \"l\"\nTARN_VELO = 1\n[tarn_velo]\nurl = \"u\"\n")),
      ErrorIs(HasSubstr(R"(key "TARN_VELO": expected a table, found integer)")));
}

// Keys that no field takes are ignored by the loaders and reported to a
// caller that asks, with their line and the known key they resemble.
TEST_F(ConfigFile, UnknownKeysAreFoundWithTheKeyTheyResemble) {
  struct Case {
    std::string content;
    std::vector<std::tuple<std::size_t, std::string, std::string>> unknown;  // line, key, resembles
  } cases[] = {
      {"log_file = \"l\"\n[tarn_velo]\nurl = \"u\"\norganisation = \"o\"\ndefault_flavour = "
       "\"f\"\n",
       {{4, "tarn_velo.organisation", "tarn_velo.organization"},
        {5, "tarn_velo.default_flavour", "tarn_velo.default_flavor"}}},
      {"logfile = \"l\"\ncredential_file = \"c\"\n[tarn_velo]\nURLL = \"u\"\n",
       {{1, "logfile", "log_file"},
        {2, "credential_file", "credentials_file"},
        {4, "tarn_velo.URLL", "tarn_velo.url"}}},
      // A key of another section, and one that resembles nothing.
      {"log_file = \"l\"\nurl = \"u\"\n[tarn_velo.cloudlet]\nname = \"n\"\nzone = \"z\"\n",
       {{2, "url", "tarn_velo.url"}, {5, "tarn_velo.cloudlet.zone", ""}}},
      {"log_file = \"l\"\n[tarn-velo]\nurl = \"u\"\n", {{2, "tarn-velo", "tarn_velo"}}},
      // Keys that differ in case from a field's are taken, not unknown.
      {"LOG_FILE = \"l\"\n[Tarn_Velo]\nURL = \"u\"\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = Write("c.toml", c.content);
    Findings findings;
    (void)NewConfig(path, &findings);
    std::vector<std::tuple<std::size_t, std::string, std::string>> got;
    for (const auto& k : findings.UnknownKeys) {
      EXPECT_EQ(k.File, path);
      got.emplace_back(k.Line, k.Key, k.Resembles);
    }
    EXPECT_EQ(got, c.unknown);
    EXPECT_EQ(findings.DashedSection, c.content.find("[tarn-velo]") != std::string::npos);
  }
  Findings findings;
  ASSERT_OK(NewCredentials(Write("creds.toml", "username = \"u\"\npasword = \"p\"\n"), &findings));
  ASSERT_EQ(findings.UnknownKeys.size(), 1u);
  EXPECT_EQ(findings.UnknownKeys[0].Key, "pasword");
  EXPECT_EQ(findings.UnknownKeys[0].Resembles, "password");
}

// A failed validation carries its check's words without the note.
TEST_F(ConfigFile, AFailedValidationCarriesTheProblem) {
  auto cfg = NewConfig(Write("c.toml", "log_file = \"l\"\n"));
  ASSERT_FALSE(cfg.has_value());
  const auto* invalid = base::As<NotValid>(cfg.error());
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->Problem, "tarn_velo.url is not defined in provider config");
  EXPECT_EQ(cfg.error().Text(),
            "error validating config: " + invalid->Problem + std::string(kNote));
}

}  // namespace
}  // namespace config
