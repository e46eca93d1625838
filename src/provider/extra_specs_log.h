// The pool's extra specs as CreateInstance logs them: GARM's install
// template and the runner's instance token left out, in whatever form.
#pragma once

#include <string>
#include <string_view>

namespace provider {

// GARM's member of every pool's extra specs: a base64 shell script that
// holds the instance token (BEARER_TOKEN=...).
inline constexpr std::string_view kRunnerInstallTemplate = "runner_install_template";

// The extra specs for the log line: the value of a top-level
// runner_install_template (in any letter case, as Go matches keys) written
// as "", and every string that holds the instance token, as written or
// base64-encoded, masked. Strings are read with their escapes undone, so an
// escaped token is found too. Text without either comes back unchanged.
std::string ExtraSpecsLogText(std::string_view extra_specs, std::string_view instance_token);

}  // namespace provider
