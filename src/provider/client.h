// The API client as this provider makes it, for GARM's runs and the check
// command alike: the platform's URL and login, a 30-second limit on each
// attempt, and the provider's User-Agent.
#pragma once

#include "config/config.h"
#include "sdk/tarnvelo/v2/client.h"

namespace provider {

// Sends nothing; the login happens with the first request.
tarnvelo::v2::Client NewClient(const config::Config& cfg, const config::Credentials& creds);

}  // namespace provider
