// Building a Client (defaults, options, and the credential provider), the
// transport of its operations and the error of a refused request.
#include "tarnvelo/v2/client.h"

#include <fmt/format.h>

#include "tarnvelo/v2/auth.h"
#include "tarnvelo/v2/internal/bounded_text.h"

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

ClientOption WithHTTPClient(http::HTTPClient http_client) {
  return [http_client = std::move(http_client)](Client& c) { c.HTTPClient = http_client; };
}

Client NewClientWithCredentials(std::string_view base_url, std::string_view username,
                                std::string_view password, std::span<const ClientOption> options) {
  auto provider = NewUsernamePasswordProvider(base_url, username, password);
  Client c;
  c.BaseURL = provider->BaseURL;  // trimmed of trailing '/' as the login's
  c.RetryOpts = DefaultRetryOptions();
  c.HTTPClient = http::HTTPClient{.Timeout = std::chrono::seconds(30)};
  c.AuthProvider = provider;
  for (const auto& option : options) {
    if (option) option(c);
  }
  // The login keeps its own time limit but otherwise goes out as the
  // requests that follow it: the same identity and trust, and names and TLS
  // sessions shared with them. The one cache of the client is made here,
  // once its settings are final.
  if (!c.HTTPClient.Sessions) c.HTTPClient.Sessions = http::NewSessionCache();
  http::HTTPClient login = c.HTTPClient;
  login.Timeout = provider->HTTPClient.Timeout;
  provider->HTTPClient = std::move(login);
  return c;
}

base::Result<bool> Client::Login(const base::OperationContext& ctx) const {
  auto* login = dynamic_cast<UsernamePasswordProvider*>(AuthProvider.get());
  if (login == nullptr) return base::Fail("the client's credential provider does not log in");
  auto token = login->getToken(ctx);
  if (!token) return base::Fail(base::Wrap("failed to get token", token.error()));
  return !token->empty();
}

http::Transport Client::getTransport() const {
  return http::NewTransport(RetryOpts, AuthProvider, HTTPClient);
}

base::Error Client::handleErrorResponse(const http::Response& resp,
                                        std::string_view operation) const {
  APIError err;
  err.StatusCode = resp.StatusCode;
  err.Messages.push_back(fmt::format("{} failed with status {}", operation, resp.StatusCode));
  // Whatever arrived is used, even when the body was cut short.
  err.Messages.push_back(internal::ErrorBodyText(resp.Body));
  err.Body = resp.Body;
  return err.ToError();
}

}  // namespace tarnvelo::v2
