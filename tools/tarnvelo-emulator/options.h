// The emulator's command line: where it listens, the TLS files, the login it
// accepts, the faults armed at start and the pace of streamed progress.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "faults.h"

namespace emulator {

struct Options {
  std::string host = "127.0.0.1";  // always a loopback address
  int port = 0;                    // 0: the system picks a free port
  std::string tls_cert;
  std::string tls_key;
  std::string username = "garm";
  std::string password = "emulator";  // a test password, replaceable by flag
  std::vector<Fault> faults;
  int step_delay_ms = 0;
  int token_size = 0;  // 0: random tokens; else "b" and then 'a's, this long
  bool verbose = false;
  bool help = false;

  bool tls() const { return !tls_cert.empty(); }
  // The base URL for the port actually bound.
  std::string BaseURL(int bound_port) const;
};

// Parses the arguments after the program name.
base::Result<Options> ParseOptions(const std::vector<std::string_view>& args);

std::string UsageText();

}  // namespace emulator
