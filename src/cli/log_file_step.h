// The log-file step of `check`: the log_file that a GARM run would open,
// judged with the run's own open but without creating the file.
#pragma once

#include <string>

#include "cli/report.h"

namespace cli {

// Fails for a relative path (GARM's working directory is not the
// operator's), for what a run could not open or create, and for a file on
// which a run's writes could block; the reason is the run's text.
Step LogFile(const std::string& path);

}  // namespace cli
