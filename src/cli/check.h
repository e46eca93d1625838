// The steps of `check`: the configuration and credentials as a GARM run
// reads them, the log file, the connection, the login, the App instances.
#pragma once

#include <optional>
#include <string>

#include "cli/report.h"

namespace cli {

struct CheckOptions {
  std::string config_file;
  std::optional<std::string> pool_id;
  // List each runner of the pool with its state (needs pool_id).
  bool runners = false;
};

// Runs the steps in order and stops at the first that fails. The only
// requests are the login and one ShowAppInst; the log file is opened but
// never written or created.
Report RunCheck(const CheckOptions& options);

}  // namespace cli
