// The Transport: one JSON request with the JSON headers, the credentials of
// an AuthProvider, and retries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "http/http_client.h"
#include "http/message.h"
#include "http/retry.h"
#include "json/codec.h"

namespace http {

// Adds credentials to an outgoing request.
class AuthProvider {
 public:
  virtual ~AuthProvider() = default;
  virtual base::Status Attach(const base::OperationContext& ctx, Request& request) = 0;
};

class Transport {
 public:
  Transport(RetryingClient client, std::shared_ptr<AuthProvider> auth_provider)
      : client_(std::move(client)), auth_provider_(std::move(auth_provider)) {}

  // Every request of this transport goes out with these.
  ExchangeLimits Limits;

  // Sends body, encoded as JSON, to url. Any status is a success here;
  // judging it is the caller's business. With a sink, a body that the sink
  // takes goes to it while it arrives (see BodySink).
  template <class T>
  base::Result<Response> Call(const base::OperationContext& ctx, std::string_view method,
                              std::string_view url, const T& body, BodySink* sink = nullptr) {
    auto encoded = json::Marshal(body);
    if (!encoded) return base::Fail(base::Wrap("failed to marshal request body", encoded.error()));
    return CallEncoded(ctx, method, url, std::move(*encoded), sink);
  }
  // The same without a body.
  base::Result<Response> Call(const base::OperationContext& ctx, std::string_view method,
                              std::string_view url) {
    return CallEncoded(ctx, method, url, std::nullopt);
  }

  // Call with the body already encoded.
  base::Result<Response> CallEncoded(const base::OperationContext& ctx, std::string_view method,
                                     std::string_view url, std::optional<std::string> body,
                                     BodySink* sink = nullptr);

 private:
  RetryingClient client_;
  std::shared_ptr<AuthProvider> auth_provider_;
};

// A transport whose attempts go through http_client (each bounded by its
// time limit), retried by opts; auth_provider may be null.
Transport NewTransport(const RetryOptions& opts, std::shared_ptr<AuthProvider> auth_provider,
                       HTTPClient http_client = HTTPClient{});

}  // namespace http
