// A check's report as a terminal reads it (one aligned line per step) and
// as a script reads it (one JSON object).
#pragma once

#include <string>

#include "cli/report.h"

namespace cli {

// Lines of at most about 100 columns; the facts of a step go on
// continuation lines under its details when they do not fit on one.
std::string FormatText(const Report& report);

// One JSON object and a line break.
std::string FormatJSON(const Report& report);

}  // namespace cli
