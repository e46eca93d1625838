// The TarnVelo API client: its settings, its construction, and the App and
// App-instance operations (apps.cpp, appinstance.cpp).
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "http/http_client.h"
#include "http/message.h"
#include "http/retry.h"
#include "http/transport.h"
#include "tarnvelo/v2/types.h"
#include "tarnvelo/v2/visitor.h"

namespace tarnvelo::v2 {

// The client's retry settings are the transport's.
using RetryOptions = http::RetryOptions;

// 3 retries, waits from 1 s doubling up to 30 s, and the statuses 408, 429,
// 500, 502, 503 and 504.
RetryOptions DefaultRetryOptions();

// Adds credentials to an outgoing request; the transport's interface.
using AuthProvider = http::AuthProvider;

class Client {
 public:
  // The platform's base URL without trailing '/'; paths are appended.
  std::string BaseURL;
  http::HTTPClient HTTPClient;
  std::shared_ptr<v2::AuthProvider> AuthProvider;
  RetryOptions RetryOpts;

  // Logs in as the first request of an operation does, through the
  // credential provider (or takes the token it holds), and sends nothing
  // else. Gives whether the platform gave a token; a failure reads as the
  // operations' "failed to get token: ...", and carries LoginAnswered when
  // the platform answered.
  base::Result<bool> Login(const base::OperationContext& ctx) const;

  // Apps.
  base::Status CreateApp(const base::OperationContext& ctx, const NewAppInput& input) const;
  base::Result<App> ShowApp(const base::OperationContext& ctx, const AppKey& key,
                            std::string_view region) const;
  base::Result<std::vector<App>> ShowApps(const base::OperationContext& ctx, const AppKey& key,
                                          std::string_view region) const;
  base::Status DeleteApp(const base::OperationContext& ctx, const AppKey& key,
                         std::string_view region) const;

  // App instances.
  base::Status CreateAppInstance(const base::OperationContext& ctx,
                                 const NewAppInstanceInput& input) const;
  base::Result<AppInstance> ShowAppInstance(const base::OperationContext& ctx,
                                            const AppInstanceKey& key,
                                            std::string_view region) const;
  base::Result<std::vector<AppInstance>> ShowAppInstances(const base::OperationContext& ctx,
                                                          const AppInstanceKey& key,
                                                          std::string_view region) const;
  base::Status DeleteAppInstance(const base::OperationContext& ctx, const AppInstanceKey& key,
                                 std::string_view region) const;

  // The streaming forms of ShowApps and ShowAppInstances: the same request,
  // statuses, errors and texts, with each record handed to visitor as its
  // line arrives instead of a list. The answer is never held whole.
  base::Status VisitApps(const base::OperationContext& ctx, const AppKey& key,
                         std::string_view region, AppVisitor& visitor) const;
  base::Status VisitAppInstances(const base::OperationContext& ctx, const AppInstanceKey& key,
                                 std::string_view region, AppInstanceVisitor& visitor) const;

  // The building blocks of the operations, open for tests and benchmarks.

  // A fresh transport from RetryOpts, AuthProvider and HTTPClient.
  http::Transport getTransport() const;
  // A streamed ShowApp answer: the Apps, or an APIError for message lines.
  base::Result<std::vector<App>> parseStreamingResponse(const http::Response& resp) const;
  // A streamed App-instance answer: the instances, or an APIError when the
  // stream reports a failed action or an error result.
  base::Result<std::vector<AppInstance>> parseStreamingAppInstanceResponse(
      const http::Response& resp) const;
  // The APIError of a refused request.
  base::Error handleErrorResponse(const http::Response& resp, std::string_view operation) const;
};

using ClientOption = std::function<void(Client&)>;

// Sets the client's HTTP settings (its time limit per attempt).
ClientOption WithHTTPClient(http::HTTPClient http_client);

// A client that logs in with username and password on its first request.
// Never fails and sends nothing; options are applied in order. The login and
// the operations share one SessionCache: the one of the HTTP settings given,
// or a new one when they have none.
Client NewClientWithCredentials(std::string_view base_url, std::string_view username,
                                std::string_view password, std::span<const ClientOption> options);

template <class... Options>
  requires(std::convertible_to<Options, ClientOption> && ...)
Client NewClientWithCredentials(std::string_view base_url, std::string_view username,
                                std::string_view password, Options&&... options) {
  const std::array<ClientOption, sizeof...(Options)> list{
      ClientOption(std::forward<Options>(options))...};
  return NewClientWithCredentials(base_url, username, password,
                                  std::span<const ClientOption>(list));
}

}  // namespace tarnvelo::v2
