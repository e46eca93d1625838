// The provider configuration file and the credentials file, both TOML, as
// plain records with their loaders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// A key of a file that no field takes. Runs ignore it; the check command
// names it, with the known key it most resembles.
struct UnknownKey {
  std::string File;
  std::size_t Line = 0;   // 0 when the parser does not know it
  std::string Key;        // dotted from the file's top, as written ("tarn_velo.urll")
  std::string Resembles;  // the known key, dotted, it most resembles; "" for none
};

// What reading the files found beside their fields.
struct Findings {
  std::vector<UnknownKey> UnknownKeys;
  // A top-level table named tarn-velo in any letter case: the spelling
  // that the validation note is about.
  bool DashedSection = false;
};

// The detail of a failed validation: the check that failed, in its words
// without the note about the section name.
struct NotValid : base::ErrorDetail {
  std::string Problem;
};

// Reads and validates the configuration file at path; what it found beside
// the fields is added to findings (may be null).
base::Result<Config> NewConfig(const std::string& path, Findings* findings = nullptr);

// Reads the credentials file at path; the values are not checked.
base::Result<Credentials> NewCredentials(const std::string& path, Findings* findings = nullptr);

}  // namespace config
