// The provider's HTTP settings for the API client.
#include "provider/client.h"

#include <chrono>
#include <string>

#include "provider/version.h"

namespace provider {

// Builds the API client from the configured URL and the given login, with its HTTP settings, a
// 30-second timeout and a User-Agent ending in the provider's version, passed as an option.
tarnvelo::v2::Client NewClient(const config::Config& cfg, const config::Credentials& creds) {
  sdk::http::HTTPClient http;
  http.Timeout = std::chrono::seconds(30);
  http.UserAgent = "garm-provider-tarnvelo/" + std::string(Version());
  return tarnvelo::v2::NewClientWithCredentials(cfg.TarnVelo.URL, creds.Username, creds.Password,
                                                tarnvelo::v2::WithHTTPClient(std::move(http)));
}

}  // namespace provider
