// The five steps of `check`. Each uses the code a GARM run uses (the
// environment's file check, the configuration loaders, the API client), so
// that a failure reads as it would in GARM's log.
#include "cli/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>

#include "base/context.h"
#include "base/os_error.h"
#include "cli/hints.h"
#include "cli/log_file_step.h"
#include "cli/proxy.h"
#include "cli/strict.h"
#include "config/config.h"
#include "hostprotocol/environment.h"
#include "json/codec.h"
#include "provider/load.h"
#include "provider/naming.h"
#include "provider/version.h"
#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/connection.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// What the steps hand on to the ones after them.
struct State {
  config::Config cfg;
  config::Credentials creds;
  std::optional<tarnvelo::v2::Client> client;
  // The login, made once: the connection step and the login step both judge
  // it, by whether the platform answered.
  base::Status login;
  Clock::duration login_time{};
  bool got_token = false;
};

bool IsRelative(const std::string& path) { return !path.empty() && path.front() != '/'; }

// GARM's own run starts with the environment check, which makes sure the
// configuration file is there; GetVersion is the command that needs nothing
// else.
base::Status CheckLikeGARM(const std::string& path) {
  auto env = hostprotocol::ReadHostEnvironment(hostprotocol::HostInput{
      .Getenv = [&path](const char* name) -> std::string {
        std::string_view n(name);
        if (n == "GARM_COMMAND") return "GetVersion";
        if (n == "GARM_CONTROLLER_ID") return "check";
        if (n == "GARM_PROVIDER_CONFIG_FILE") return path;
        return "";
      },
      .ReadStdin = [] { return base::Result<std::string>(std::string()); },
      .StdinIsTerminal = [] { return true; },
  });
  if (!env) return base::Fail(env.error());
  return {};
}

void AddSettings(Step& s, const config::TarnVelo& tv) {
  s.facts.push_back(TextFact("url", "url {}", tarnvelo::v2::RedactURL(tv.URL)));
  s.facts.push_back(TextFact("organization", "organization {}", tv.Organization));
  s.facts.push_back(TextFact("region", "region {}", tv.Region));
  s.facts.push_back(TextFact("default_flavor", "flavor {}", tv.DefaultFlavor));
  s.facts.push_back(
      TextFact("cloudlet_organization", "cloudlet organization {}", tv.CloudletKey.Organization));
  s.facts.push_back(TextFact("cloudlet_name", "cloudlet {}", tv.CloudletKey.Name));
}

// What works in a run but may not be what the operator means.
void AddNotes(Step& s, const provider::Loaded& loaded) {
  const auto& cfg = *loaded.Cfg;
  // A relative credentials_file is read from GARM's working directory; a
  // relative log_file fails the log-file step instead.
  if (IsRelative(cfg.CredentialsFile)) {
    s.notes.push_back("credentials_file " + cfg.CredentialsFile +
                      " is relative: GARM takes it from its own working directory");
  }
  for (auto& warning : FileWarnings(loaded)) s.notes.push_back(std::move(warning));
}

Step Configuration(const std::string& path, State& st) {
  Step s{.name = "configuration", .title = "configuration"};
  s.facts.push_back(TextFact("config_file", "{}", path));
  if (auto env = CheckLikeGARM(path); !env) {
    s.reason = env.error().Text();
    return s;
  }
  // The files and the client as the provider's constructor loads them.
  provider::Loaded loaded;
  auto load = provider::LoadRun(path, loaded);
  if (loaded.Cfg) {
    s.facts.push_back(TextFact("credentials_file", "credentials {}", loaded.Cfg->CredentialsFile));
  }
  if (!load) {
    auto failure = LoadFailure(load.error(), loaded.Findings);
    s.reason = std::move(failure.reason);
    s.hint = std::move(failure.hint);
    return s;
  }
  AddSettings(s, loaded.Cfg->TarnVelo);
  if (auto mistake = FileMistake(path, loaded)) {
    s.reason = std::move(*mistake);
    return s;
  }
  AddNotes(s, loaded);
  st.cfg = std::move(*loaded.Cfg);
  st.creds = std::move(*loaded.Creds);
  st.client = std::move(*loaded.Client);
  s.ok = true;
  return s;
}

// The one login of the check, as the first request of every GARM
// operation logs in.
void Login(State& st) {
  base::OperationContext ctx;
  auto start = Clock::now();
  auto token = st.client->Login(ctx);
  st.login_time = Clock::now() - start;
  if (!token) {
    st.login = base::Fail(token.error());
    return;
  }
  st.got_token = *token;
}

Step Connection(const State& st) {
  Step s{.name = "connection", .title = "connection"};
  const auto& client = *st.client;
  s.facts.push_back(TextFact("url", "{}", tarnvelo::v2::RedactURL(client.BaseURL)));
  Fact ca{.key = "ca", .value = std::string(), .label = "CA {}"};
  if (!IsHTTPS(client.BaseURL)) {
    ca.text = "CA not used (http)";
  } else if (auto trust = tarnvelo::v2::DescribeTrust(client)) {
    ca.value = std::move(*trust);
  } else {
    ca.text = "CA none found";
  }
  s.facts.push_back(std::move(ca));
  for (auto& fact : ProxyFacts(client.BaseURL)) s.facts.push_back(std::move(fact));
  // A login that the platform answered is the login step's to judge.
  if (!st.login && base::As<tarnvelo::v2::LoginAnswered>(st.login.error()) == nullptr) {
    s.reason = st.login.error().Text();
    auto url = tarnvelo::v2::ParseURL(client.BaseURL);
    s.hint = ConnectionHint(st.login.error(), url ? url->Host : std::string(),
                            tarnvelo::v2::HasCACertFile(client));
    return s;
  }
  s.ok = true;
  return s;
}

Step LoginStep(const State& st) {
  Step s{.name = "login", .title = "login"};
  s.facts.push_back(TextFact("username", "user {}", st.creds.Username));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(st.login_time).count();
  s.facts.push_back(NumberFact("login_ms", "{} ms", ms));
  if (!st.login) {
    s.reason = st.login.error().Text();
    return s;
  }
  if (!st.got_token) {
    s.notes.push_back(
        "the platform answered without a token: the requests after the login carry none");
  }
  s.ok = true;
  return s;
}

// The counts of one listing, read while it arrives: only the pool's states
// and, when asked for, its runners are kept.
class Tally final : public tarnvelo::v2::AppInstanceVisitor {
 public:
  Tally(std::optional<std::string> pool_prefix, bool keep_runners)
      : pool_prefix_(std::move(pool_prefix)), keep_runners_(keep_runners) {}
  void Reset() override {
    all = ours = in_pool = 0;
    states.clear();
    runners.clear();
  }
  void Visit(const tarnvelo::v2::AppInstance& inst) override {
    ++all;
    if (provider::IsRunnerName(inst.Key.Name)) ++ours;
    if (!pool_prefix_ || !provider::InPool(inst.Key.Name, *pool_prefix_)) return;
    ++in_pool;
    CountState(inst.State.empty() ? "(no state)" : inst.State);
    if (keep_runners_) runners.push_back({.name = inst.Key.Name, .state = inst.State});
  }
  const json::MemberFilter* Reads() const override {
    return &tarnvelo::v2::AppInstanceNameAndState();
  }

  std::int64_t all = 0, ours = 0, in_pool = 0;
  std::map<std::string, std::int64_t> states;
  Runners runners;

 private:
  // A platform has a handful of states; a listing whose every runner has
  // one of its own is counted by the first of them and the rest together.
  static constexpr std::size_t kMaxStates = 100;

  void CountState(const std::string& state) {
    auto at = states.find(state);
    if (at == states.end()) {
      const bool room = states.size() < kMaxStates;
      at = states.emplace(room ? state : std::string("(other states)"), 0).first;
    }
    ++at->second;
  }

  std::optional<std::string> pool_prefix_;
  bool keep_runners_;
};

// A pool ID that GARM would not pass finds other names than GARM's runs.
std::optional<std::string> PoolIDNote(const std::string& pool_id) {
  if (provider::IsGARMPoolID(pool_id)) return std::nullopt;
  std::string note = "pool ID " + pool_id +
                     " is not in the form GARM passes (a lower-case UUID with dashes, or a scale "
                     "set's <name>-<entity UUID>)";
  auto canonical = provider::CanonicalUUID(pool_id);
  if (!canonical) return note + ": GARM's runs of this pool list other names";
  auto prefix = provider::PoolNamePrefix(*canonical);
  return note + ": GARM passes it as " + *canonical + ", whose runners' names begin " +
         (prefix ? *prefix : std::string());
}

// The listing's counts, and with a pool its prefix, states and runners.
void AddCounts(Step& s, Tally& tally, const std::optional<std::string>& pool_id,
               const std::optional<std::string>& prefix, bool runners) {
  s.facts.push_back(NumberFact("app_instances",
                               tally.all == 1 ? "{} App instance" : "{} App instances", tally.all));
  s.facts.push_back(NumberFact("provider_names", "{} with this provider's names", tally.ours));
  if (prefix) {
    s.facts.push_back(Fact{.key = "pool_id", .value = *pool_id, .text = ""});
    s.facts.push_back(NumberFact("pool_runners", "{} in pool " + *pool_id, tally.in_pool));
    s.facts.push_back(TextFact("pool_prefix", "names beginning {}", *prefix));
    s.facts.push_back(Fact{.key = "pool_states",
                           .value = Counts(tally.states.begin(), tally.states.end()),
                           .label = "states {}"});
  }
  if (runners) {
    std::ranges::sort(tally.runners, {}, &Runner::name);
    s.facts.push_back(Fact{.key = "runners", .value = std::move(tally.runners)});
  }
}

Step AppInstances(const State& st, const CheckOptions& options) {
  const std::optional<std::string>& pool_id = options.pool_id;
  Step s{.name = "app_instances", .title = "App instances"};
  const auto& tv = st.cfg.TarnVelo;
  s.facts.push_back(TextFact("organization", "organization {}", tv.Organization));
  s.facts.push_back(TextFact("region", "region {}", tv.Region));
  std::optional<std::string> prefix;
  if (pool_id) {
    // ListInstances refuses such a pool ID in the same words, unsent.
    auto p = provider::PoolNamePrefix(*pool_id);
    if (!p) {
      s.facts.push_back(TextFact("pool_id", "pool {}", *pool_id));
      s.reason = p.error().Text();
      return s;
    }
    prefix = std::move(*p);
    if (auto note = PoolIDNote(*pool_id)) s.notes.push_back(std::move(*note));
  }
  base::OperationContext ctx;
  Tally tally(prefix, options.runners);
  // The organisation and region that every provider operation lists.
  auto listed = st.client->VisitAppInstances(
      ctx, tarnvelo::v2::AppInstanceKey{.Organization = tv.Organization}, tv.Region, tally);
  if (!listed) {
    s.reason = listed.error().Text();
    return s;
  }
  AddCounts(s, tally, pool_id, prefix, options.runners);
  s.ok = true;
  return s;
}

}  // namespace

Report RunCheck(const CheckOptions& options) {
  Report report{.version = std::string(provider::Version()), .config_file = options.config_file};
  auto passed = [&report](Step step) {
    report.steps.push_back(std::move(step));
    return report.steps.back().ok;
  };
  State st;
  if (!passed(Configuration(options.config_file, st))) return report;
  if (!passed(LogFile(st.cfg.LogFile))) return report;
  Login(st);
  if (!passed(Connection(st))) return report;
  if (!passed(LoginStep(st))) return report;
  passed(AppInstances(st, options));
  return report;
}

}  // namespace cli
