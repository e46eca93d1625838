// The one path of the eight platform operations (not part of the client's
// interface): a request through a fresh transport, its failure named for the
// operation, and a refused request handed to handleErrorResponse.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "http/message.h"
#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/internal/bounded_text.h"

namespace tarnvelo::v2::internal {

struct Operation {
  // "CreateApp": the failures read "CreateApp failed: ..." and "CreateApp
  // failed with status 500".
  std::string_view name;
  std::string_view path;  // appended to the client's base URL
  // The platform reports progress for as long as the action takes: the
  // time limit bounds the silence between messages, and the client's
  // progress-stream limit the whole answer.
  bool progress_stream = false;
  // A 404 is handed back as the response, for the caller to read as "not
  // there", instead of as a refusal.
  bool not_found_answers = false;
  // The operation reads no body of an answer that it accepts: the exchange
  // ends as soon as such an answer's headers are in, so that a body that
  // never ends cannot hold the run.
  bool body_unread = false;
};

// The answers that the operation takes as they are: below 400, and a 404
// where it means "not there". Any other is a refusal.
constexpr bool Accepts(const Operation& op, int status) {
  return status < 400 || (status == 404 && op.not_found_answers);
}

// The response of a sent request, or the operation's failure: the transport's
// (wrapped as "<name> failed") or a refusal (status 400 or more).
base::Result<http::Response> Judge(const Client& c, const Operation& op,
                                   base::Result<http::Response> resp);

// "<operation> failed to parse response: ...", for an answer that the
// operation could not read.
base::Error ParseFailure(std::string_view operation, const base::Error& err);

// POSTs body, as JSON, to the operation's path; an answer below 400 goes to
// sink (may be null) while it arrives.
template <class Body>
base::Result<http::Response> Call(const Client& c, const base::OperationContext& ctx,
                                  const Operation& op, const Body& body,
                                  http::BodySink* sink = nullptr) {
  auto transport = c.getTransport();
  transport.Limits.ProgressStream = op.progress_stream;
  // Enough of a refusal's body that its text can be masked before it is cut
  // to its bound (handleErrorResponse).
  transport.Limits.MaxErrorBody = kHeldTextBytes;
  if (op.body_unread) {
    transport.Limits.BodyUnread = [op](int status) { return Accepts(op, status); };
  }
  return Judge(c, op, transport.Call(ctx, "POST", c.BaseURL + std::string(op.path), body, sink));
}

}  // namespace tarnvelo::v2::internal
