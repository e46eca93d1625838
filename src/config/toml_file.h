// Decoding the two TOML files into their records; toml++ stays inside the
// .cpp. A file that fails to decode leaves its record unusable.
#pragma once

#include <string>

#include "base/error.h"
#include "config/config.h"

namespace config::detail {

base::Status DecodeConfigFile(const std::string& path, Config& out);
base::Status DecodeCredentialsFile(const std::string& path, Credentials& out);

}  // namespace config::detail
