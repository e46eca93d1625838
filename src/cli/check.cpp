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
#include "cli/log_file_step.h"
#include "cli/proxy.h"
#include "config/config.h"
#include "hostprotocol/environment.h"
#include "http/message.h"
#include "http/sender.h"
#include "http/trust.h"
#include "provider/client.h"
#include "provider/naming.h"
#include "provider/version.h"
#include "tarnvelo/v2/client.h"

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// What the steps hand on to the ones after them.
struct State {
  config::Config cfg;
  config::Credentials creds;
  std::optional<tarnvelo::v2::Client> client;
  // The login, made once: the connection step and the login step both judge it.
  base::Status login;
  Clock::duration login_time{};
  bool got_token = false;
};

Fact Text(std::string key, std::string label, std::string value) {
  return Fact{.key = std::move(key), .value = std::move(value), .label = std::move(label)};
}
Fact Number(std::string key, std::string label, std::int64_t value) {
  return Fact{.key = std::move(key), .value = value, .label = std::move(label)};
}

// SSL_CERT_FILE reaches the provider only from GARM's own environment,
// where Go reads it as the one bundle GARM trusts for GitHub too.
constexpr std::string_view kCertificateHint =
    "if a private CA signs the server's certificate, name its PEM bundle in ca_cert_file under "
    "[tarn_velo]; SSL_CERT_FILE works too, but GARM then trusts only that bundle for its own "
    "requests as well";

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

Step Configuration(const std::string& path, State& st) {
  Step s{.name = "configuration", .title = "configuration"};
  s.facts.push_back(Text("config_file", "{}", path));
  if (auto env = CheckLikeGARM(path); !env) {
    s.reason = env.error().Text();
    return s;
  }
  // The provider's constructor wraps both loaders' errors in these words.
  auto cfg = config::NewConfig(path);
  if (!cfg) {
    s.reason = base::Wrap("error loading config", cfg.error()).Text();
    return s;
  }
  s.facts.push_back(Text("credentials_file", "credentials {}", cfg->CredentialsFile));
  auto creds = config::NewCredentials(cfg->CredentialsFile);
  if (!creds) {
    s.reason = base::Wrap("error loading config", creds.error()).Text();
    return s;
  }
  const auto& tv = cfg->TarnVelo;
  s.facts.push_back(Text("url", "url {}", http::RedactURL(tv.URL)));
  s.facts.push_back(Text("organization", "organization {}", tv.Organization));
  s.facts.push_back(Text("region", "region {}", tv.Region));
  s.facts.push_back(Text("default_flavor", "flavor {}", tv.DefaultFlavor));
  s.facts.push_back(
      Text("cloudlet_organization", "cloudlet organization {}", tv.CloudletKey.Organization));
  s.facts.push_back(Text("cloudlet_name", "cloudlet {}", tv.CloudletKey.Name));
  for (const auto& [key, value] :
       {std::pair{"credentials_file", &cfg->CredentialsFile}, {"log_file", &cfg->LogFile}}) {
    if (IsRelative(*value)) {
      s.notes.push_back(std::string(key) + " " + *value +
                        " is relative: GARM takes it from its own working directory");
    }
  }
  // The client reads ca_cert_file, as the provider's constructor does.
  auto client = provider::NewClient(*cfg, *creds);
  if (!client) {
    s.reason = base::Wrap("error loading config", client.error()).Text();
    return s;
  }
  st.cfg = std::move(*cfg);
  st.creds = std::move(*creds);
  st.client = std::move(*client);
  s.ok = true;
  return s;
}

// The one login of the check, through the client's credential provider as
// every GARM request logs in. The request it gets the header is not sent.
void Login(State& st) {
  base::OperationContext ctx;
  http::Request unsent;
  auto start = Clock::now();
  st.login = st.client->AuthProvider->Attach(ctx, unsent);
  st.login_time = Clock::now() - start;
  st.got_token = unsent.Header.Has("Authorization");
}

// Whether the login failed only after the platform answered: the texts of
// a refused or unreadable answer. Anything else ended the exchange before
// an answer came (name, connection, certificate, proxy, time limit).
bool PlatformAnswered(const base::Error& attach) {
  const base::Error* inner = attach.Cause() != nullptr ? attach.Cause() : &attach;
  for (std::string_view prefix : {"login failed with status ", "error parsing JSON (status ",
                                  "error reading response body: "}) {
    if (inner->Text().starts_with(prefix)) return true;
  }
  return false;
}

Step Connection(const State& st) {
  Step s{.name = "connection", .title = "connection"};
  const auto& client = *st.client;
  s.facts.push_back(Text("url", "{}", http::RedactURL(client.BaseURL)));
  Fact ca{.key = "ca", .value = std::string(), .label = "CA {}"};
  if (!IsHTTPS(client.BaseURL)) {
    ca.text = "CA not used (http)";
  } else if (auto trust = http::FindCACertificates(client.HTTPClient.SystemCAs,
                                                   client.HTTPClient.CACertFile.get())) {
    ca.value = http::DescribeCATrust(*trust);
  } else {
    ca.text = "CA none found";
  }
  s.facts.push_back(std::move(ca));
  for (auto& fact : ProxyFacts(client.BaseURL)) s.facts.push_back(std::move(fact));
  if (!st.login && !PlatformAnswered(st.login.error())) {
    s.reason = st.login.error().Text();
    if (base::As<http::CertificateNotVerified>(st.login.error()) != nullptr) {
      s.hint = std::string(kCertificateHint);
    }
    return s;
  }
  s.ok = true;
  return s;
}

Step LoginStep(const State& st) {
  Step s{.name = "login", .title = "login"};
  s.facts.push_back(Text("username", "user {}", st.creds.Username));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(st.login_time).count();
  s.facts.push_back(Number("login_ms", "{} ms", ms));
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

Step AppInstances(const State& st, const CheckOptions& options) {
  const std::optional<std::string>& pool_id = options.pool_id;
  Step s{.name = "app_instances", .title = "App instances"};
  const auto& tv = st.cfg.TarnVelo;
  s.facts.push_back(Text("organization", "organization {}", tv.Organization));
  s.facts.push_back(Text("region", "region {}", tv.Region));
  std::optional<std::string> prefix;
  if (pool_id) {
    // ListInstances refuses such a pool ID in the same words, unsent.
    auto p = provider::PoolNamePrefix(*pool_id);
    if (!p) {
      s.facts.push_back(Text("pool_id", "pool {}", *pool_id));
      s.reason = p.error().Text();
      return s;
    }
    prefix = std::move(*p);
  }
  base::OperationContext ctx;
  // The organisation and region that every provider operation lists.
  auto list = st.client->ShowAppInstances(
      ctx, tarnvelo::v2::AppInstanceKey{.Organization = tv.Organization}, tv.Region);
  if (!list) {
    s.reason = list.error().Text();
    return s;
  }
  std::int64_t ours = 0, in_pool = 0;
  std::map<std::string, std::int64_t> states;
  Runners runners;
  for (auto& inst : *list) {
    if (provider::IsRunnerName(inst.Key.Name)) ++ours;
    if (prefix && inst.Key.Name.starts_with(*prefix)) {
      ++in_pool;
      ++states[inst.State.empty() ? "(no state)" : inst.State];
      if (options.runners) {
        runners.push_back({.name = std::move(inst.Key.Name), .state = std::move(inst.State)});
      }
    }
  }
  const auto count = static_cast<std::int64_t>(list->size());
  s.facts.push_back(
      Number("app_instances", count == 1 ? "{} App instance" : "{} App instances", count));
  s.facts.push_back(Number("provider_names", "{} with this provider's names", ours));
  if (prefix) {
    s.facts.push_back(Fact{.key = "pool_id", .value = *pool_id, .text = ""});
    s.facts.push_back(Number("pool_runners", "{} in pool " + *pool_id, in_pool));
    s.facts.push_back(Fact{
        .key = "pool_states", .value = Counts(states.begin(), states.end()), .label = "states {}"});
  }
  if (options.runners) {
    std::ranges::sort(runners, {}, &Runner::name);
    s.facts.push_back(Fact{.key = "runners", .value = std::move(runners)});
  }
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
