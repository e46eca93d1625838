// The end-to-end fixture: one emulator and one temporary directory per test.
#include "fixture.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "json/codec.h"
#include "provider/version.h"
#include "testing/status_matchers.h"

namespace e2e {

using testing_support::WriteFile;

// Gives each test its own emulator, configuration and log, and runs the provider against them.
// SetUp only settles the paths; StartEmulator then starts the platform and writes a configuration
// that points to it, or a test calls WriteConfig with a url of its own, and Run builds the GARM_
// environment around that file. State and the fault functions speak HTTP to emu_, so the emulator
// must have been started first. The JsonFields overloads tell the JSON codec which members of the
// emulator's state to fill.
constexpr auto JsonFields(const RegionState*) {
  using json::Field;
  return std::tuple{Field("apps", &RegionState::apps),
                    Field("app_instances", &RegionState::app_instances)};
}
// The pointer only selects the overload by its type and is not read. The regions are decoded
// through the overload for RegionState.
constexpr auto JsonFields(const EmulatorState*) {
  using json::Field;
  return std::tuple{Field("regions", &EmulatorState::regions),
                    Field("counters", &EmulatorState::counters),
                    Field("requests", &EmulatorState::requests)};
}

// Starts no emulator, so that tests of configuration failures can do without one.
void ProviderTest::SetUp() {
  dir_ = temp_dir_.path();
  config_path_ = dir_ + "/provider.toml";
  log_path_ = dir_ + "/provider.log";
}

void ProviderTest::TearDown() {
  if (emu_) emu_->Stop();
}

void ProviderTest::StartEmulator(const std::vector<std::string>& flags) {
  // The same credentials that WriteConfig puts into creds.toml; if the two differed, the
  // provider's login would not match.
  std::vector<std::string> all = {"--username", "garm", "--password", kPassword};
  all.insert(all.end(), flags.begin(), flags.end());
  auto emu = emulator::EmulatorProcess::Start(all);
  // On failure this returns from StartEmulator only: the test goes on, with emu_ unchanged and no
  // configuration written.
  ASSERT_OK(emu);
  emu_.emplace(std::move(*emu));
  WriteConfig();
}

std::string ProviderTest::StartTLSEmulator() {
  ca_.emplace(dir_);
  auto server = ca_->IssueServerCertificate();
  // Emptied first, so that a failed start leaves emu_ empty for the check below instead of showing
  // the earlier emulator.
  emu_.reset();
  StartEmulator({"--tls-cert", server.cert, "--tls-key", server.key});
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(emu_ && emu_->url().starts_with("https://"));
  return ca_->cert();
}

void ProviderTest::WriteConfig(const std::string& url, const std::string& ca_cert_file) {
  std::string base_url = url.empty() && emu_ ? emu_->url() : url;
  std::string ca = ca_cert_file.empty() ? "" : "ca_cert_file = \"" + ca_cert_file + "\"\n";
  // In TOML a key belongs to the table header above it, so the log and credentials paths must
  // precede [tarn_velo], and the optional ca line must precede the cloudlet table. The url is
  // written with a trailing slash, yet the errors that the tests expect show a single slash before
  // api.
  WriteFile(config_path_,
            "log_file = \"" + log_path_ + "\"\ncredentials_file = \"" + dir_ +
                "/creds.toml\"\n"
                "[tarn_velo]\nurl = \"" +
                base_url + "/\"\n" + ca +
                "organization = \"ci-org\"\nregion = \"EU\"\n"
                "default_flavor = \"tv.medium\"\n"
                "[tarn_velo.cloudlet]\norganization = \"cloudlet-op\"\nname = \"fra-1\"\n");
  WriteFile(dir_ + "/creds.toml", std::string("username = \"garm\"\npassword = \"") + kPassword +
                                      "\"\nrunner_token = \"rt-s3cret-e2e\"\n");
}

RunResult ProviderTest::Run(const std::string& command,
                            const std::map<std::string, std::string>& env,
                            std::optional<std::string> stdin_text) {
  RunOptions options;
  options.env = {{"GARM_COMMAND", command},
                 {"GARM_CONTROLLER_ID", kControllerID},
                 {"GARM_POOL_ID", kPoolID},
                 {"GARM_PROVIDER_CONFIG_FILE", config_path_}};
  for (const auto& [k, v] : env) {
    // An empty value means removal, so a test cannot use Run to pass a variable that is set but
    // empty.
    if (v.empty()) {
      options.env.erase(k);
    } else {
      options.env[k] = v;
    }
  }
  options.stdin_text = std::move(stdin_text);
  options.cwd = dir_;
  // These members are read at each call, so a test sets them before the run they are meant for.
  options.measure_memory = measure_memory_;
  options.on_start = on_start_;
  options.root = root_;
  return RunProvider(options);
}

std::string ProviderVersion() {
  const char* stamped = std::getenv("GARM_PROVIDER_TEST_VERSION");
  // A variable that is set but empty counts as unset.
  return stamped != nullptr && *stamped != '\0' ? stamped : std::string(provider::Version());
}

// The arguments are pasted in unescaped, so they must already be valid inside JSON. extra begins
// with its own comma, as in ,"a":1, and comes last, so it can also repeat a key given earlier,
// such as extra_specs.
std::string BootstrapJSON(const std::string& name, const std::string& pool,
                          const std::string& extra) {
  return R"({"name":")" + name +
         R"(","tools":[{"os":"linux","architecture":"amd64","download_url":"https://example.invalid/r.tgz"}],)"
         R"("repo_url":"https://github.com/acme/widgets","callback-url":"https://garm.example/api/v1/callbacks",)"
         R"("metadata-url":"https://garm.example/api/v1/metadata","instance-token":"it-s3cret-e2e",)"
         R"("ssh-keys":[],"extra_specs":{},"github-runner-group":"","ca-cert-bundle":null,"arch":"amd64",)"
         R"("os_type":"linux","flavor":"big","image":"ghcr.io/acme/runner:2","labels":["self-hosted"],)"
         R"("pool_id":")" +
         pool +
         R"(","user_data_options":{"disable_updates_on_boot":false,"extra_packages":null,)"
         R"("enable_boot_debug":false},"jit_config_enabled":false)" +
         extra + "}";
}

// pool goes into the record only; GARM_POOL_ID stays kPoolID.
RunResult ProviderTest::Create(const std::string& name, const std::string& pool,
                               const std::string& extra) {
  return Run("CreateInstance", {}, BootstrapJSON(name, pool, extra));
}

EmulatorState ProviderTest::State() {
  httplib::Client client(emu_->url());
  // This client is not given the test's own authority, so it skips the certificate check; the
  // provider's own checking is not affected.
  if (emu_->url().starts_with("https")) client.enable_server_certificate_verification(false);
  auto res = client.Get("/emulator/state");
  EmulatorState state;
  // A failure is recorded but does not stop the test, and the caller gets an empty state in which
  // every counter reads 0.
  EXPECT_TRUE(res && res->status == 200);
  if (res) {
    EXPECT_TRUE(json::Unmarshal(res->body, state).has_value()) << res->body;
  }
  return state;
}

// seen_requests_ is the list's length at the last call: with 3 seen and 5 now, the last two are
// returned. This relies on the list only growing.
std::vector<std::string> ProviderTest::NewRequests() {
  auto all = State().requests;
  std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_requests_),
                                 all.end());
  seen_requests_ = all.size();
  return fresh;
}

void ProviderTest::AddFault(const std::string& json) {
  httplib::Client client(emu_->url());
  if (emu_->url().starts_with("https")) client.enable_server_certificate_verification(false);
  auto res = client.Post("/emulator/faults", json, "application/json");
  // Ends only this function; the failure is recorded and the calling test goes on.
  ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
}

void ProviderTest::ClearFaults() {
  httplib::Client client(emu_->url());
  if (emu_->url().starts_with("https")) client.enable_server_certificate_verification(false);
  auto res = client.Delete("/emulator/faults");
  ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
}

bool ProviderTest::WaitForCount(const std::string& endpoint, std::int64_t n) {
  // The pauses alone add up to 20 seconds (4000 times 5 ms), and the requests come on top. Each
  // State call makes its own client, so this can also run in a thread beside the test's.
  for (int i = 0; i < 4000; ++i) {
    if (State().counters[endpoint] >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int ProviderTest::EmulatorPort() const {
  const std::string& url = emu_->url();
  return std::stoi(url.substr(url.rfind(':') + 1));
}

void ProviderTest::CreateForeignInstance(const std::string& name) {
  httplib::Client client(emu_->url());
  auto login = client.Post("/api/v1/login",
                           std::string(R"({"username":"garm","password":")") + kPassword + R"("})",
                           "application/json");
  ASSERT_TRUE(login && login->status == 200);
  // Cuts the token out by position: in {"token":"abc"} the first colon plus 2 skips the opening
  // quote, and the next quote ends abc. The token must therefore be the first member, with no
  // space after the colon.
  std::string token = login->body.substr(login->body.find(':') + 2);
  token = token.substr(0, token.find('"'));
  httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  std::string app_key = R"({"organization":"ci-org","name":")" + name + R"(","version":"1"})";
  // The App is made first, because the instance refers to it by this key.
  auto app = client.Post("/api/v1/auth/ctrl/CreateApp", auth,
                         R"({"region":"EU","app":{"key":)" + app_key + "}}", "application/json");
  ASSERT_TRUE(app && app->status == 200) << (app ? app->body : "no answer");
  auto inst = client.Post(
      "/api/v1/auth/ctrl/CreateAppInst", auth,
      R"({"region":"EU","appinst":{"key":{"organization":"ci-org","name":")" + name +
          R"(","cloudlet_key":{"organization":"cloudlet-op","name":"fra-1"}},"app_key":)" +
          app_key + "}}",
      "application/json");
  ASSERT_TRUE(inst && inst->status == 200) << (inst ? inst->body : "no answer");
}

std::vector<std::string> ProviderTest::InstanceNames() {
  std::vector<std::string> names;
  // Kept in a variable because the loop runs over a reference into it; a temporary could be
  // destroyed before the loop begins.
  auto state = State();
  for (const auto& inst : state.regions["EU"].app_instances) names.push_back(inst.Key.Name);
  return names;
}

std::vector<std::string> ProviderTest::AppNames() {
  std::vector<std::string> names;
  auto state = State();
  // A region that the emulator did not report is added empty by the lookup, so the result is an
  // empty list.
  for (const auto& app : state.regions["EU"].apps) names.push_back(app.Key.Name);
  return names;
}

}  // namespace e2e
