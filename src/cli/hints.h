// What may mend a connection that failed, chosen by the kind of failure
// that the client's error details name, never by the words of its text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cli {

// The hint for a login exchange that ended without an answer: host is the
// URL's host, ca_cert_file whether one is configured; "" when the failure's
// kind suggests no mend.
std::string ConnectionHint(const base::Error& err, std::string_view host, bool ca_cert_file);

}  // namespace cli
