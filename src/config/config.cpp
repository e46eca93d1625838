// Loading and validating the provider configuration and the credentials.
#include "config/config.h"

#include <memory>

#include "config/toml_file.h"
#include "mask/registry.h"

namespace config {
namespace {

// path as seen from the directory of the file that names it.
std::string Beside(const std::string& file, const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  auto slash = file.rfind('/');
  if (slash == std::string::npos) return path;
  return file.substr(0, slash + 1) + path;
}

}  // namespace

base::Status Config::Validate() const {
  if (LogFile.empty()) return base::Fail("log_file is not defined in provider config");
  if (TarnVelo.URL.empty()) return base::Fail("tarn_velo.url is not defined in provider config");
  return {};
}

base::Result<Config> NewConfig(const std::string& path, Findings* findings) {
  Config cfg;
  if (auto st = detail::DecodeConfigFile(path, cfg, findings); !st) {
    return base::Fail(base::Wrapf("error decoding config: %w", st.error()));
  }
  if (auto st = cfg.Validate(); !st) {
    // A [tarn-velo] section is the usual reason for a missing url, so the
    // hint goes with every validation failure.
    auto problem = std::make_shared<NotValid>();
    problem->Problem = st.error().Text();
    return base::Fail(
        base::Error::WithDetail("error validating config: " + st.error().Text() +
                                    " (note: TOML section must be [tarn_velo] not [tarn-velo])",
                                std::move(problem)));
  }
  cfg.TarnVelo.CACertFile = Beside(path, cfg.TarnVelo.CACertFile);
  return cfg;
}

base::Result<Credentials> NewCredentials(const std::string& path, Findings* findings) {
  Credentials creds;
  if (auto st = detail::DecodeCredentialsFile(path, creds, findings); !st) {
    return base::Fail(base::Wrapf("error decoding creds: %w", st.error()));
  }
  // From here on no error text or log line may show them.
  mask::RegisterLogin(creds.Username, creds.Password);
  mask::RegisterSecret(creds.RunnerToken);
  return creds;
}

}  // namespace config
