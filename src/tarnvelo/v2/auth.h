// Bearer-token credentials: a login with user name and password, its token
// kept for an hour and attached to every request.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "http/http_client.h"
#include "http/message.h"
#include "http/transport.h"

namespace tarnvelo::v2 {

// The detail of a failed login that the platform answered: a status other
// than 200, a body that could not be read or one that is no login answer.
// A login without it never got an answer (a name, connection, certificate,
// proxy or time limit ended the exchange first).
struct LoginAnswered : base::ErrorDetail {
  int StatusCode = 0;
};

class UsernamePasswordProvider final : public http::AuthProvider {
 public:
  // A monotonic clock; tests move it forward by hand.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::nanoseconds kTokenLifetime = std::chrono::hours(1);

  UsernamePasswordProvider(std::string_view base_url, std::string username, std::string password,
                           http::HTTPClient http_client);

  std::string BaseURL;  // without trailing '/'
  std::string Username;
  std::string Password;  // only ever sent in the login body
  http::HTTPClient HTTPClient;

  // Sets "Authorization: Bearer <token>", logging in when no token is held
  // or the held one is an hour old; an empty token adds no header.
  base::Status Attach(const base::OperationContext& ctx, http::Request& request) override;

  // The cached token while it is valid, else a new one from retrieveToken.
  base::Result<std::string> getToken(const base::OperationContext& ctx);
  // One login request, never retried.
  base::Result<std::string> retrieveToken(const base::OperationContext& ctx) const;

  // Replaces the clock; only before the provider is in use.
  void SetClock(Clock now) { now_ = std::move(now); }

 private:
  Clock now_ = [] { return std::chrono::steady_clock::now(); };
  std::shared_mutex mu_;
  std::string cached_token_;
  std::chrono::steady_clock::time_point token_expiry_;
};

// A provider for base_url (trailing '/' removed); without http_client it makes
// its own with a 30-second limit. Sends nothing.
std::shared_ptr<UsernamePasswordProvider> NewUsernamePasswordProvider(
    std::string_view base_url, std::string_view username, std::string_view password,
    std::optional<http::HTTPClient> http_client = std::nullopt);

}  // namespace tarnvelo::v2
