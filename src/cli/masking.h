// The run's secrets masked in a check's report, text by text, before the
// report is written as text or JSON: masking the written report would cut
// into its structure ("ok":true, "step":1, the quotes of its strings).
#pragma once

#include "cli/report.h"

namespace cli {

// Masks every text of report that came from outside the program (the
// files, the environment, the platform); the names, titles and keys of the
// report's own make are left as they are. Counts whose names become alike
// are added up.
void MaskSecrets(Report& report);

}  // namespace cli
