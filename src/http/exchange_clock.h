// The time limits of one attempt of an exchange, from its first request to
// the last body byte of the answer it ends with, redirects included.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace http {

// Checked between rounds of the transfer and on every piece of the body: in
// one round libcurl may read and hand over many pieces, and it checks its
// own limit only between rounds, so a body that streams without pause would
// outlast the limit by as long as such a round takes to decode.
//
// The client's limit bounds the whole attempt; libcurl holds it up to the
// headers of each request, given what is left of it. A progress stream
// (with a status below 400) is bounded up to its headers, then by each
// silence and by its own limit on the whole stream.
class ExchangeClock {
 public:
  using Clock = std::chrono::steady_clock;
  // limit and stream_limit of zero or less are no limit.
  ExchangeClock(std::chrono::nanoseconds limit, bool progress_stream,
                std::chrono::nanoseconds stream_limit, Clock::time_point start = Clock::now());

  // The request that a redirect leads to begins: its headers and body are
  // still to come, and every limit goes on counting from the start.
  void NextRequest(Clock::time_point now = Clock::now());

  // A redirect was followed: the request under way is not the first.
  bool Redirected() const { return redirected_; }

  // The limit that libcurl keeps on the request that begins at now: what is
  // left of the whole limit, at least 1 ms; zero (none) when the clock alone
  // keeps it (a progress stream) or there is no limit.
  std::chrono::milliseconds CurlTimeout(Clock::time_point now = Clock::now()) const;

  // The failure once a limit is over, given the state of the transfer.
  std::optional<std::string> Check(bool headers_done, int status, std::int64_t body_bytes,
                                   Clock::time_point now = Clock::now());

  // The failure of a request that libcurl's own limit ended, counted from
  // the start of the attempt rather than of that request.
  std::string TimedOut(Clock::time_point now = Clock::now()) const;

  // How long the transfer may wait before the next check, in milliseconds
  // (1 to 1000).
  int WaitMillis(Clock::time_point now = Clock::now()) const;

 private:
  std::chrono::nanoseconds limit_, stream_limit_;
  bool progress_;
  Clock::time_point start_, last_, deadline_;
  bool headers_ = false;
  bool redirected_ = false;
  std::int64_t bytes_ = 0;
};

// "15 minutes", "2 seconds" or "300 milliseconds".
std::string DurationText(std::chrono::nanoseconds d);

}  // namespace http
