// The verdict of the one operation path on the transport's result, and the
// words of an answer that cannot be read.
#include "tarnvelo/v2/internal/call.h"

#include <fmt/format.h>

namespace tarnvelo::v2::internal {

base::Result<http::Response> Judge(const Client& c, const Operation& op,
                                   base::Result<http::Response> resp) {
  if (!resp) return base::Fail(base::Wrap(fmt::format("{} failed", op.name), resp.error()));
  if (!Accepts(op, resp->StatusCode)) return base::Fail(c.handleErrorResponse(*resp, op.name));
  return resp;
}

base::Error ParseFailure(std::string_view operation, const base::Error& err) {
  return base::Wrap(fmt::format("{} failed to parse response", operation), err);
}

}  // namespace tarnvelo::v2::internal
