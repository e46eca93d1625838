// Loading a run's files and building its client, in the order the
// provider's constructor has always taken: configuration, credentials,
// client.
#include "provider/load.h"

#include "provider/client.h"

namespace provider {

base::Status LoadRun(const std::string& config_file, Loaded& out) {
  auto cfg = config::NewConfig(config_file, &out.Findings);
  if (!cfg) return base::Fail(base::Wrap("error loading config", cfg.error()));
  out.Cfg = std::move(*cfg);
  auto creds = config::NewCredentials(out.Cfg->CredentialsFile, &out.Findings);
  if (!creds) return base::Fail(base::Wrap("error loading config", creds.error()));
  out.Creds = std::move(*creds);
  auto client = NewClient(*out.Cfg, *out.Creds);
  if (!client) return base::Fail(base::Wrap("error loading config", client.error()));
  out.Client = std::move(*client);
  return {};
}

}  // namespace provider
