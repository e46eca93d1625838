// The check command's reading of the two files, stricter than a run's: a
// run ignores unknown keys and takes empty values, which then fail its
// operations one by one; check names them before GARM uses the files.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "provider/load.h"

namespace cli {

struct Failure {
  std::string reason;
  std::string hint;
};

// A load that failed: the run's text (a missing value named without the
// note about [tarn-velo] unless the file has such a section), and as its
// hint the unknown keys that may have been meant for what is missing.
Failure LoadFailure(const base::Error& err, const config::Findings& findings);

// The first mistake of files that loaded (unknown keys, then empty values
// that a run needs, then a url that is no absolute http(s) URL), in words
// that name the fix; nullopt for none.
std::optional<std::string> FileMistake(const std::string& config_file,
                                       const provider::Loaded& loaded);

// What the operator may want to change although a run works: a credentials
// file that others can read, a password sent without TLS.
std::vector<std::string> FileWarnings(const provider::Loaded& loaded);

}  // namespace cli
