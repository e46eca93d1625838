// The login request and the token cache behind UsernamePasswordProvider.
#include "tarnvelo/v2/auth.h"

#include <fmt/format.h>

#include <mutex>
#include <tuple>

#include "base/ascii.h"
#include "http/sender.h"
#include "json/codec.h"
#include "mask/registry.h"
#include "tarnvelo/v2/internal/bounded_text.h"

namespace tarnvelo::v2 {
namespace {

using json::Field;

struct LoginRequest {
  std::string Password;
  std::string Username;
};
constexpr auto JsonFields(const LoginRequest*) {
  return std::tuple{Field("password", &LoginRequest::Password),
                    Field("username", &LoginRequest::Username)};
}

struct LoginResponse {
  std::string Token;
};
constexpr auto JsonFields(const LoginResponse*) {
  return std::tuple{Field("token", &LoginResponse::Token)};
}

// A login answer holds one token.
constexpr std::size_t kMaxLoginAnswer = 1 << 20;

}  // namespace

UsernamePasswordProvider::UsernamePasswordProvider(std::string_view base_url, std::string username,
                                                   std::string password,
                                                   http::HTTPClient http_client)
    : BaseURL(base::TrimRight(base_url, "/")),
      Username(std::move(username)),
      Password(std::move(password)),
      HTTPClient(std::move(http_client)) {}

std::shared_ptr<UsernamePasswordProvider> NewUsernamePasswordProvider(
    std::string_view base_url, std::string_view username, std::string_view password,
    std::optional<http::HTTPClient> http_client) {
  http::HTTPClient client =
      http_client ? std::move(*http_client) : http::HTTPClient{.Timeout = std::chrono::seconds(30)};
  return std::make_shared<UsernamePasswordProvider>(std::string(base_url), std::string(username),
                                                    std::string(password), std::move(client));
}

base::Status UsernamePasswordProvider::Attach(const base::OperationContext& ctx,
                                              http::Request& request) {
  auto token = getToken(ctx);
  if (!token) return base::Fail(base::Wrap("failed to get token", token.error()));
  if (!token->empty()) request.Header.Set("Authorization", "Bearer " + *token);
  return {};
}

base::Result<std::string> UsernamePasswordProvider::getToken(const base::OperationContext& ctx) {
  {
    std::shared_lock read(mu_);
    if (!cached_token_.empty() && now_() < token_expiry_) return cached_token_;
  }
  std::unique_lock write(mu_);
  // Another caller may have logged in while this one waited for the lock.
  if (!cached_token_.empty() && now_() < token_expiry_) return cached_token_;
  auto token = retrieveToken(ctx);
  if (!token) return base::Fail(token.error());
  cached_token_ = *token;
  mask::RegisterSecret(cached_token_);  // masked in every error text and log line
  token_expiry_ = now_() + kTokenLifetime;
  return token;
}

base::Result<std::string> UsernamePasswordProvider::retrieveToken(
    const base::OperationContext& ctx) const {
  auto body = json::Marshal(LoginRequest{.Password = Password, .Username = Username});
  if (!body) return base::Fail(body.error());
  auto request = http::NewRequest("POST", BaseURL + "/api/v1/login", std::move(*body));
  if (!request) return base::Fail(request.error());
  request->Header.Set("Content-Type", "application/json");
  request->Limits.MaxBody = kMaxLoginAnswer;
  request->Limits.MaxErrorBody = internal::kHeldTextBytes;
  auto resp = http::Do(ctx, HTTPClient, *request);
  if (!resp) return base::Fail(resp.error());
  auto answered = [status = resp->StatusCode](std::string text) {
    auto detail = std::make_shared<LoginAnswered>();
    detail->StatusCode = status;
    return base::Fail(base::Error::WithDetail(std::move(text), std::move(detail)));
  };
  auto text = resp->ReadBody();
  if (!text) return answered("error reading response body: " + text.error().Text());
  if (resp->StatusCode != 200) {
    return answered(fmt::format("login failed with status {}: {}", resp->StatusCode,
                                internal::ErrorBodyText(*text)));
  }
  LoginResponse login;
  if (auto st = json::Unmarshal(*text, login); !st) {
    return answered(
        fmt::format("error parsing JSON (status {}): {}", resp->StatusCode, st.error().Text()));
  }
  return login.Token;
}

}  // namespace tarnvelo::v2
