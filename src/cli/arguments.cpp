// Parsing the operator's command line. Options of check may stand before or
// after the file; "--" ends them, for a file whose name begins with "-".
#include "cli/arguments.h"

#include "base/quote.h"

namespace cli {
namespace {

// Turns the argument list into an Arguments value or an error text; nothing is printed and no file
// is opened here. ParseArguments settles help and version itself and hands what follows the word
// check to ParseCheck, which stops at the first mistake. The result holds its own copies of the
// file name and pool ID, not views of the input. The usage text is separate from the parser, so a
// new option has to be added to both.
constexpr std::string_view kUsage =
    R"(Usage:
  garm-provider-tarnvelo check CONFIG_FILE [--pool POOL_ID [--runners]] [--json]
  garm-provider-tarnvelo --version
  garm-provider-tarnvelo --help

GARM runs garm-provider-tarnvelo without arguments: it names the command and
its inputs in GARM_COMMAND, GARM_CONTROLLER_ID, GARM_POOL_ID, GARM_INSTANCE_ID,
GARM_PROVIDER_CONFIG_FILE and GARM_INTERFACE_VERSION, and writes the bootstrap
record to standard input for CreateInstance.

check reads CONFIG_FILE and the credentials file it names as a GARM run does,
checks that the log file can be appended to, logs in to TarnVelo and lists the
App instances of the configured organization and region. It changes nothing
on the platform and writes nothing to the log file.
  --pool POOL_ID  also count the runners of this pool by state
  --runners       with --pool: list each runner, its App instance name and state
  --json          print the report as one JSON object

Exit status: 0 when every check passed, 1 when one failed, 2 for wrong
arguments. README: "Check a configuration before GARM uses it".
)";

base::Error Wrong(std::string what) { return base::Error(std::move(what)); }

base::Result<Arguments> ParseCheck(std::span<const std::string_view> args) {
  Arguments out{.action = Action::kCheck};
  bool have_file = false;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" counts as an option too and is refused as unknown. After "--" this branch is off:
    // in "check -- -a.toml" the file is -a.toml, and a second "--" would be a file name.
    if (!options_done && arg.starts_with("-")) {
      if (arg == "--") {
        options_done = true;
      } else if (arg == "--json") {
        out.json = true;
      } else if (arg == "--runners") {
        out.runners = true;
      } else if (arg == "--pool" || arg.starts_with("--pool=")) {
        std::string_view value;
        if (arg == "--pool") {
          if (i + 1 == args.size()) return base::Fail(Wrong("--pool needs a pool ID"));
          // Taking the value moves i past it, so the loop does not read the pool ID as
          // CONFIG_FILE.
          value = args[++i];
        } else {
          value = arg.substr(std::string_view("--pool=").size());
        }
        if (value.empty()) return base::Fail(Wrong("--pool needs a pool ID"));
        out.pool_id = std::string(value);
      } else {
        return base::Fail(Wrong("unknown option " + base::Quote(arg)));
      }
      continue;
    }
    if (have_file) return base::Fail(Wrong("unexpected argument " + base::Quote(arg)));
    if (arg.empty()) return base::Fail(Wrong("CONFIG_FILE is empty"));
    out.config_file = std::string(arg);
    have_file = true;
  }
  if (!have_file) return base::Fail(Wrong("check needs CONFIG_FILE"));
  // Judged after the loop, so that --runners may stand before --pool.
  if (out.runners && !out.pool_id) return base::Fail(Wrong("--runners needs --pool POOL_ID"));
  return out;
}

}  // namespace

base::Result<Arguments> ParseArguments(std::span<const std::string_view> args) {
  if (args.empty()) return base::Fail(Wrong("no command given"));
  // Help wins over mistakes on either side of it: "check --bad --help" gives the help action, not
  // an error. The scan stops at "--", past which -h may be a file name.
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return Arguments{.action = Action::kHelp};
  }
  std::string_view first = args.front();
  if (first == "--version") {
    if (args.size() > 1) return base::Fail(Wrong("unexpected argument " + base::Quote(args[1])));
    return Arguments{.action = Action::kVersion};
  }
  if (first == "check") return ParseCheck(args.subspan(1));
  return base::Fail(Wrong("unknown argument " + base::Quote(first)));
}

std::string_view UsageText() { return kUsage; }

}  // namespace cli
