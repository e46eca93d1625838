// Serving the operator's command line: the usage for wrong arguments, the
// version, and the check report on standard output with its exit status.
#include "cli/cli.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/write_all.h"
#include "cli/arguments.h"
#include "cli/check.h"
#include "cli/format.h"
#include "cli/masking.h"
#include "provider/version.h"

namespace cli {
namespace {

// Standard output carries the result: one that does not arrive fails the
// command, in the words of a GARM run whose output is lost.
int Print(const std::string& text) {
  int err = base::WriteAll(STDOUT_FILENO, text);
  if (err == 0) return 0;
  base::WriteAll(STDERR_FILENO, "failed to write output: " +
                                    base::PathError("write", "/dev/stdout", err).Text() + "\n");
  return 1;
}

}  // namespace

int Main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = ParseArguments(args);
  if (!parsed) {
    base::WriteAll(STDERR_FILENO, "garm-provider-tarnvelo: " + parsed.error().Text() + "\n\n" +
                                      std::string(UsageText()));
    return 2;
  }
  switch (parsed->action) {
    case Action::kHelp:
      return Print(std::string(UsageText()));
    case Action::kVersion:
      return Print(std::string(provider::Version()) + "\n");
    case Action::kCheck:
      break;
  }
  Report report = RunCheck(
      {.config_file = parsed->config_file, .pool_id = parsed->pool_id, .runners = parsed->runners});
  // Whatever the platform echoed of a request leaves with the secrets masked.
  MaskSecrets(report);
  int written = Print(parsed->json ? FormatJSON(report) : FormatText(report));
  if (written != 0) return 1;
  return report.ok() ? 0 : 1;
}

}  // namespace cli
