// Building a transport and sending one JSON request through it.
#include "http/transport.h"

namespace http {

Transport NewTransport(const RetryOptions& opts, std::shared_ptr<AuthProvider> auth_provider,
                       HTTPClient http_client) {
  RetryingClient client(std::move(http_client));
  client.RetryMax = opts.MaxRetries;
  client.RetryWaitMin = opts.InitialDelay;
  client.RetryWaitMax = opts.MaxDelay;
  client.CheckRetry = RetryPolicy(opts);
  client.Backoff = ExponentialBackoff(opts);
  return Transport(std::move(client), std::move(auth_provider));
}

base::Result<Response> Transport::CallEncoded(const base::OperationContext& ctx,
                                              std::string_view method, std::string_view url,
                                              std::optional<std::string> body, BodySink* sink) {
  auto request = NewRequest(method, url, std::move(body));
  if (!request) return base::Fail(base::Wrap("failed to create request", request.error()));
  request->Header.Set("Content-Type", "application/json");
  request->Header.Set("Accept", "application/json");
  request->Limits = Limits;
  if (auth_provider_) {
    if (auto st = auth_provider_->Attach(ctx, *request); !st) {
      return base::Fail(base::Wrap("failed to attach auth", st.error()));
    }
  }
  auto resp = client_.Do(ctx, *request, sink);
  if (!resp) return base::Fail(base::Wrap("HTTP request failed", resp.error()));
  return resp;
}

}  // namespace http
