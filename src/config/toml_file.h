// Decoding the two TOML files into their records; toml++ stays inside the
// .cpp. A file that fails to decode leaves its record unusable.
#pragma once

#include <string>

#include "base/error.h"
#include "config/config.h"

namespace config::detail {

// Both add the keys that no field takes to findings (may be null).
base::Status DecodeConfigFile(const std::string& path, Config& out, Findings* findings);
base::Status DecodeCredentialsFile(const std::string& path, Credentials& out, Findings* findings);

}  // namespace config::detail
