// The operator's side of the executable: `check CONFIG_FILE`, `--version`
// and `--help`. GARM runs the provider without arguments and never gets here.
#pragma once

namespace cli {

// Serves the command line argv[1..] and gives the exit status: 0 when it
// succeeded (every check ok), 1 when a check failed, 2 for wrong arguments.
// The entry ignores SIGPIPE before (a closed standard output is then a
// failed write) and reports running out of memory (std::bad_alloc).
int Main(int argc, char** argv);

}  // namespace cli
