// Command-line parsing: flags as "--name value" or "--name=value", and the
// loopback-only rule for the listening address.
#include "options.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace emulator {
namespace {

using base::Fail;

bool IsLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// std::from_chars skips no blanks and takes no leading "+", and it reports empty or overflowing
// text through ec. It stops quietly at the first character that is not a digit, so the test of end
// is what refuses "80x". Both min and max are allowed values.
base::Result<int> ParseInt(std::string_view flag, std::string_view text, int min, int max) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return Fail(
        fmt::format("{} wants a whole number from {} to {}, got \"{}\"", flag, min, max, text));
  }
  return value;
}

// Writes host and port to opts only after both have passed, so a refused address leaves opts as it
// was.
base::Status SetListen(Options& opts, std::string_view text) {
  std::string_view host, port;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    // When "]" is the last character, close + 1 equals the size and substr gives an empty view
    // instead of throwing. For "[::1]:8080" close is 4, so the host is "::1" and the port starts
    // at index 6.
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
      return Fail(fmt::format("--listen wants HOST:PORT, got \"{}\"", text));
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // Splits at the last colon, so an IPv6 address without brackets works when a port follows:
    // "::1:8080" gives "::1" and "8080". A bare "::1" splits into ":" and "1", and the loopback
    // check then refuses it.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      return Fail(fmt::format("--listen wants HOST:PORT, got \"{}\"", text));
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // IsLoopback resolves no names, so "localhost" is swapped for a fixed address first, and that
  // address is what gets stored and shown in the base URL. The match is exact: "LOCALHOST" is
  // refused.
  std::string name(host == "localhost" ? "127.0.0.1" : host);
  if (!IsLoopback(name)) {
    return Fail(fmt::format(
        "refusing to listen on \"{}\": only loopback addresses (127.0.0.0/8, ::1) are allowed",
        host));
  }
  auto number = ParseInt("--listen port", port, 0, 65535);
  if (!number) return Fail(number.error());
  opts.host = std::move(name);
  opts.port = *number;
  return {};
}

}  // namespace

std::string Options::BaseURL(int bound_port) const {
  bool v6 = host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}", tls() ? "https" : "http", v6 ? "[" : "", host, v6 ? "]" : "",
                     bound_port);
}

// Goes through the arguments from left to right: a repeated flag overrides the earlier value,
// except --fault, which adds up. The first error ends the parse. --help does not, so a bad flag
// after it still fails.
base::Result<Options> ParseOptions(const std::vector<std::string_view>& args) {
  Options opts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      opts.help = true;
      continue;
    }
    if (arg == "--verbose") {
      opts.verbose = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Cuts at the first "=", so the value may hold more of them: "--password=a=b" gives "a=b".
    // "--username=" sets an empty value, which still counts as given, so the next argument is not
    // consumed.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    static constexpr std::string_view kWithValue[] = {
        "--listen",   "--tls-cert", "--tls-key",       "--username",
        "--password", "--fault",    "--step-delay-ms", "--token-size",
    };
    // This list and the chain of branches below have to agree: a name only in the list would be
    // accepted and ignored, and one only in the chain would never be reached. "--verbose=1" also
    // ends here, since flags without a value are matched whole above.
    if (std::find(std::begin(kWithValue), std::end(kWithValue), name) == std::end(kWithValue)) {
      return Fail(fmt::format("unknown argument \"{}\"", arg));
    }
    if (!value) {
      if (i + 1 == args.size()) return Fail(fmt::format("{} needs a value", name));
      // Takes the next argument whatever it looks like: "--username --verbose" sets the name to
      // "--verbose". The increment keeps the loop from reading the value as a flag.
      value = args[++i];
    }
    if (name == "--listen") {
      if (auto st = SetListen(opts, *value); !st) return Fail(st.error());
    } else if (name == "--tls-cert") {
      opts.tls_cert = *value;
    } else if (name == "--tls-key") {
      opts.tls_key = *value;
    } else if (name == "--username") {
      opts.username = *value;
    } else if (name == "--password") {
      opts.password = *value;
    } else if (name == "--fault") {
      auto faults = ParseFaults(*value);
      if (!faults) return Fail(base::Wrap("--fault", faults.error()));
      // Appended in command-line order, which matters because a request uses the first armed fault
      // that matches. One flag may bring several, since its value can be a JSON list.
      opts.faults.insert(opts.faults.end(), faults->begin(), faults->end());
    } else if (name == "--step-delay-ms") {
      auto ms = ParseInt(name, *value, 0, 60000);
      if (!ms) return Fail(ms.error());
      opts.step_delay_ms = *ms;
    } else if (name == "--token-size") {
      // The minimum of 2 keeps 0 out of reach of the flag, so 0 can go on meaning random tokens.
      auto size = ParseInt(name, *value, 2, 64 << 20);
      if (!size) return Fail(size.error());
      opts.token_size = *size;
    }
  }
  // Checked after the loop because the two flags may come in either order. Options::tls() looks at
  // the certificate alone and relies on this pairing.
  if (opts.tls_cert.empty() != opts.tls_key.empty()) {
    return Fail("--tls-cert and --tls-key go together");
  }
  return opts;
}

// Written by hand, so a change to a default in Options, to the flag list in ParseOptions or to the
// limits and kinds in Check has to be repeated here. The raw string ends at the first closing
// parenthesis followed by a double quote, so the text must not contain that pair.
std::string UsageText() {
  return R"(usage: tarnvelo-emulator [flags]

A local TarnVelo controller for tests and demos. It prints the base URL it
listens on as the first line of standard output, then serves until SIGTERM
or SIGINT and exits 0.

  --listen HOST:PORT   loopback address to listen on (default 127.0.0.1:0;
                       port 0 picks a free port)
  --tls-cert FILE      serve HTTPS with this PEM certificate
  --tls-key FILE       and this PEM private key (both or neither)
  --username NAME      the login user name accepted (default "garm")
  --password TEXT      the login password accepted (default "emulator", a
                       fixed test password: never reuse it for anything real)
  --fault JSON         arm a fault at start; repeatable (see below)
  --step-delay-ms N    pause between the progress lines of CreateAppInst
                       (default 0)
  --token-size N       hand out bearer tokens of N bytes, "b" and then 'a's
                       (the shape that makes a naive search of a text of
                       'a's slowest) instead of 64 random hexadecimal digits;
                       a request header takes at most 8 KiB, so a longer
                       token is handed out but not taken back
  --verbose            log each request (method, path, status) to standard
                       error; bodies and headers are never logged
  --help               show this text

Platform endpoints: POST /api/v1/login, and with "Authorization: Bearer
TOKEN" POST /api/v1/auth/ctrl/{CreateApp,ShowApp,DeleteApp,CreateAppInst,
ShowAppInst,DeleteAppInst}.

Control endpoints (no login, loopback only):
  GET /emulator/state      Apps and App instances per region, request
                           counters per endpoint, the endpoints in the order
                           requested
  DELETE /emulator/state   forget every App, App instance and counter
  GET /emulator/faults     the armed faults with their remaining counts
  POST /emulator/faults    arm one fault object or a JSON list of them
  DELETE /emulator/faults  disarm all faults

Faults, each used up after "count" requests (default 1); "endpoint" is one
of login, CreateApp, ShowApp, DeleteApp, CreateAppInst, ShowAppInst,
DeleteAppInst, and absent means all of them:
  {"kind":"status","status":503,"count":2,"endpoint":"ShowAppInst"}
      answer with this status; "body" replaces the JSON message
  {"kind":"echo","status":400,"endpoint":"login"}
      refuse with this status and a body that repeats the request: its
      method, path, Authorization header and body
  {"kind":"delay","ms":1500,"endpoint":"CreateApp"}
      wait before handling the request (combines with one answer fault)
  {"kind":"drop","endpoint":"ShowApp"}
      close the connection without any answer
  {"kind":"cut_stream","endpoint":"ShowAppInst"}
      answer 200 with a body that ends inside a JSON value, then close
  {"kind":"long_message","bytes":62914560,"line":"result","endpoint":"CreateAppInst"}
      answer 200 with one line whose message is "body" and then "a" up to
      that many bytes: a message line, or ("line":"result") a result line
      with code 500
  {"kind":"redirect","count":11,"endpoint":"login"}
      answer with a redirect ("status", 301 to 308, default 307) to the
      request's own path: a loop for as many uses as "count" gives
  {"kind":"huge_header","bytes":200000,"endpoint":"ShowApp"}
      answer 200 with a header line whose value holds that many bytes
  {"kind":"pending","count":3,"name":"INSTANCE"}
      show that App instance with state "CreatePending" ("state" replaces
      it) in its next 3 ShowAppInst answers
)";
}

}  // namespace emulator
