// The API client as this provider makes it, for GARM's runs and the check
// command alike: the platform's URL and login, a 30-second limit on each
// attempt, the provider's User-Agent, and the configured CA bundle.
#pragma once

#include "base/error.h"
#include "config/config.h"
#include "tarnvelo/v2/client.h"

namespace provider {

// Sends nothing; the login happens with the first request. Fails only on a
// ca_cert_file that cannot be read or holds no certificate.
base::Result<tarnvelo::v2::Client> NewClient(const config::Config& cfg,
                                             const config::Credentials& creds);

}  // namespace provider
