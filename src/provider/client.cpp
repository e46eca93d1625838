// The provider's HTTP settings for the API client.
#include "provider/client.h"

#include <chrono>
#include <memory>
#include <string>

#include "provider/version.h"

namespace provider {

base::Result<tarnvelo::v2::Client> NewClient(const config::Config& cfg,
                                             const config::Credentials& creds) {
  http::HTTPClient http;
  http.Timeout = std::chrono::seconds(30);
  http.UserAgent = "garm-provider-tarnvelo/" + std::string(Version());
  // Read now, so that what was checked is what every exchange trusts.
  if (const auto& path = cfg.TarnVelo.CACertFile; !path.empty()) {
    auto bundle = http::ReadCABundle(path);
    if (!bundle) return base::Fail(base::Wrap("error reading ca_cert_file", bundle.error()));
    http.CACertFile = std::make_shared<const http::CABundle>(std::move(*bundle));
  }
  return tarnvelo::v2::NewClientWithCredentials(cfg.TarnVelo.URL, creds.Username, creds.Password,
                                                tarnvelo::v2::WithHTTPClient(std::move(http)));
}

}  // namespace provider
