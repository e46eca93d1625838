// Faults that tests arm to make the emulator misbehave: a status, a refusal
// that echoes the request, a delay, a dropped connection, a cut stream, a
// message line of any length, an App instance kept pending, a redirect back
// to the same place, a huge header.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "json/codec.h"

namespace emulator {

// The endpoints that count requests and that faults can name.
inline constexpr std::array<std::string_view, 7> kEndpoints = {
    "login", "CreateApp", "ShowApp", "DeleteApp", "CreateAppInst", "ShowAppInst", "DeleteAppInst",
};

struct Fault {
  std::string kind;      // status, echo, delay, drop, cut_stream, long_message, pending, redirect,
                         // huge_header
  std::string endpoint;  // empty: every endpoint (not used by pending)
  std::optional<std::int64_t> count;  // uses left; 1 when not given
  std::int64_t status = 0;            // status, echo, redirect: the HTTP status
  std::string body;                   // status: the body, a JSON message when empty;
                                      // long_message: the message's first bytes
  std::string line;                   // long_message: "data" (default) or "result" (code 500)
  // long_message: the message's length; huge_header: the length of its value
  std::int64_t bytes = 0;
  std::int64_t ms = 0;  // delay: milliseconds
  std::string name;     // pending: the App instance name
  std::string state;    // pending: the state shown
};
constexpr auto JsonFields(const Fault*) {
  using json::Field;
  using json::kOmitEmpty;
  return std::tuple{
      Field("kind", &Fault::kind),
      Field("endpoint", &Fault::endpoint, kOmitEmpty),
      Field("count", &Fault::count),
      Field("status", &Fault::status, kOmitEmpty),
      Field("body", &Fault::body, kOmitEmpty),
      Field("line", &Fault::line, kOmitEmpty),
      Field("bytes", &Fault::bytes, kOmitEmpty),
      Field("ms", &Fault::ms, kOmitEmpty),
      Field("name", &Fault::name, kOmitEmpty),
      Field("state", &Fault::state, kOmitEmpty),
  };
}

// Decodes one fault object or a JSON list of them and checks each; the
// defaults (count 1, state "CreatePending") are filled in.
base::Result<std::vector<Fault>> ParseFaults(std::string_view json);

// The armed faults, in the order armed; shared by all server threads.
class FaultList {
 public:
  void Add(const std::vector<Fault>& faults);
  void Clear();
  std::vector<Fault> Snapshot() const;

  // Each takes one use of the first matching fault, dropping it when used up.
  // A delay for this endpoint: its milliseconds, or 0.
  std::int64_t TakeDelay(std::string_view endpoint);
  // A status, echo, drop, cut_stream, long_message, redirect or huge_header
  // fault for this endpoint.
  std::optional<Fault> TakeAnswer(std::string_view endpoint);
  // The state to show for the App instance of this name instead of its own.
  std::optional<std::string> TakePendingState(std::string_view name);

 private:
  template <class Match>
  std::optional<Fault> Take(Match match);

  mutable std::mutex mu_;
  std::vector<Fault> faults_;
};

}  // namespace emulator
