// Building a Client (defaults, options, and the credential provider), the
// transport of its operations and the error of a refused request.
#include "sdk/tarnvelo/v2/client.h"

#include <fmt/format.h>

#include "sdk/tarnvelo/v2/auth.h"

namespace tarnvelo::v2 {

RetryOptions DefaultRetryOptions() {
  return RetryOptions{
      .MaxRetries = 3,
      .InitialDelay = std::chrono::seconds(1),
      .MaxDelay = std::chrono::seconds(30),
      .Multiplier = 2.0,
      .RetryableHTTPStatusCodes = {408, 429, 500, 502, 503, 504},
  };
}

ClientOption WithHTTPClient(sdk::http::HTTPClient http_client) {
  return [http_client = std::move(http_client)](Client& c) { c.HTTPClient = http_client; };
}

Client NewClientWithCredentials(std::string_view base_url, std::string_view username,
                                std::string_view password, std::span<const ClientOption> options) {
  auto provider = NewUsernamePasswordProvider(base_url, username, password);
  Client c;
  c.BaseURL = provider->BaseURL;  // trimmed of trailing '/' as the login's
  c.RetryOpts = DefaultRetryOptions();
  c.HTTPClient = sdk::http::HTTPClient{.Timeout = std::chrono::seconds(30)};
  c.AuthProvider = provider;
  for (const auto& option : options) {
    if (option) option(c);
  }
  // The login keeps its own time limit but otherwise goes out as the
  // requests that follow it: the same identity and trust, and names and TLS
  // sessions shared with them. The one cache of the client is made here,
  // once its settings are final.
  if (!c.HTTPClient.Sessions) c.HTTPClient.Sessions = sdk::http::NewSessionCache();
  sdk::http::HTTPClient login = c.HTTPClient;
  login.Timeout = provider->HTTPClient.Timeout;
  provider->HTTPClient = std::move(login);
  return c;
}

sdk::http::Transport Client::getTransport() const {
  sdk::http::RetryOptions opts{
      .MaxRetries = RetryOpts.MaxRetries,
      .InitialDelay = RetryOpts.InitialDelay,
      .MaxDelay = RetryOpts.MaxDelay,
      .Multiplier = RetryOpts.Multiplier,
      .RetryableHTTPStatusCodes = RetryOpts.RetryableHTTPStatusCodes,
  };
  return sdk::http::NewTransport(opts, AuthProvider, HTTPClient);
}

base::Error Client::handleErrorResponse(const sdk::http::Response& resp,
                                        std::string_view operation) const {
  APIError err;
  err.StatusCode = resp.StatusCode;
  err.Messages.push_back(fmt::format("{} failed with status {}", operation, resp.StatusCode));
  // Whatever arrived is used, even when the body was cut short.
  err.Messages.push_back(resp.Body);
  err.Body = resp.Body;
  return err.ToError();
}

}  // namespace tarnvelo::v2
