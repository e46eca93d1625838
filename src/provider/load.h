// The configuration, the credentials and the API client of a run, loaded
// the one way that GARM's runs and the check command share.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "tarnvelo/v2/client.h"

namespace provider {

struct Loaded {
  std::optional<config::Config> Cfg;
  std::optional<config::Credentials> Creds;
  std::optional<tarnvelo::v2::Client> Client;
  // The keys of either file that no field takes: a run ignores them.
  config::Findings Findings;
};

// Loads the configuration from config_file, the credentials file it names
// and the ca_cert_file, and builds the client (NewClient); sends nothing.
// out is filled as far as loading got; a failure reads "error loading
// config: ...".
base::Status LoadRun(const std::string& config_file, Loaded& out);

}  // namespace provider
