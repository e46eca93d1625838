// The provider configuration file and the credentials file, both TOML, as
// plain records with their loaders.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace config {

// The cloudlet that App instances are placed on.
struct CloudletKey {
  std::string Organization;  // organization
  std::string Name;          // name
};

// The [tarn_velo] section.
struct TarnVelo {
  std::string URL;                  // url
  std::string Organization;         // organization
  std::string Region;               // region
  std::string DefaultFlavor;        // default_flavor
  config::CloudletKey CloudletKey;  // cloudlet
  // The PEM bundle that the API's certificate is verified with, in place of
  // SSL_CERT_FILE, SSL_CERT_DIR and the system's; empty: those. A relative
  // path is taken from the configuration file's directory, since GARM runs
  // the provider in a working directory of its own.
  std::string CACertFile;  // ca_cert_file
};

struct Config {
  std::string LogFile;          // log_file
  std::string CredentialsFile;  // credentials_file
  config::TarnVelo TarnVelo;    // [tarn_velo]

  // The first failed check: log_file, then tarn_velo.url.
  base::Status Validate() const;
};

// The runner token that runners have always been registered with; a
// credentials file may set its own with runner_token.
inline constexpr std::string_view kDefaultRunnerToken = "zibor";

struct Credentials {
  std::string Username;                          // username
  std::string Password;                          // password
  std::string RunnerToken{kDefaultRunnerToken};  // runner_token
};

// Reads and validates the configuration file at path.
base::Result<Config> NewConfig(const std::string& path);

// Reads the credentials file at path; the values are not checked.
base::Result<Credentials> NewCredentials(const std::string& path);

}  // namespace config
