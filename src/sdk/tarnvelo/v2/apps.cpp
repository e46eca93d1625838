// The App operations, the App stream decoder and the refused-request error.
#include <fmt/format.h>

#include "base/json_codec.h"
#include "sdk/internal/http/json_lines.h"
#include "sdk/tarnvelo/v2/client.h"
#include "sdk/tarnvelo/v2/stream.h"

namespace tarnvelo::v2 {
namespace {

constexpr std::string_view kCreateAppPath = "/api/v1/auth/ctrl/CreateApp";
constexpr std::string_view kShowAppPath = "/api/v1/auth/ctrl/ShowApp";
constexpr std::string_view kDeleteAppPath = "/api/v1/auth/ctrl/DeleteApp";

base::Error AppNotFound(const AppKey& key, std::string_view region) {
  return base::Wrap(fmt::format("app {}/{} version {} in region {}", key.Organization, key.Name,
                                key.Version, region),
                    ErrResourceNotFound());
}

}  // namespace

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

base::Result<std::vector<App>> Client::parseStreamingResponse(
    const sdk::http::Response& resp) const {
  auto body = resp.ReadBody();
  if (!body) return base::Fail(base::Wrap("failed to read response body", body.error()));
  base::json::Parser parser;
  if (auto list = internal::DecodeWholeArray<App>(parser, *body)) return std::move(*list);

  std::vector<App> apps;
  internal::ReserveForLines(apps, *body);
  std::vector<std::string> messages;
  internal::ValueDecoder decoder;
  auto st = sdk::http::ParseJSONValues(
      *body, [&](std::string_view, const base::json::Value& value) -> base::Status {
        Response<App> line;
        if (auto decoded = decoder.Decode(value, line); !decoded) return decoded;
        if (line.HasData()) {
          apps.push_back(std::move(line.Data));
        } else {
          messages.push_back(std::move(line.Data.msg.Message));
        }
        return {};
      });
  if (!st) return base::Fail(st.error());
  if (!messages.empty()) {
    APIError err;
    err.StatusCode = resp.StatusCode;
    err.Messages = std::move(messages);
    return base::Fail(err.ToError());
  }
  return apps;
}

base::Status Client::CreateApp(const base::OperationContext& ctx, const NewAppInput& input) const {
  auto transport = getTransport();
  // The platform may report progress for longer than one time limit.
  transport.Limits.ProgressStream = true;
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kCreateAppPath), input);
  if (!resp) return base::Fail(base::Wrap("CreateApp failed", resp.error()));
  if (resp->StatusCode >= 400) return base::Fail(handleErrorResponse(*resp, "CreateApp"));
  return {};
}

base::Result<App> Client::ShowApp(const base::OperationContext& ctx, const AppKey& key,
                                  std::string_view region) const {
  auto transport = getTransport();
  AppFilter filter{.App = {.Key = key}, .Region = std::string(region)};
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kShowAppPath), filter);
  if (!resp) return base::Fail(base::Wrap("ShowApp failed", resp.error()));
  if (resp->StatusCode == 404) return base::Fail(AppNotFound(key, region));
  if (resp->StatusCode >= 400) return base::Fail(handleErrorResponse(*resp, "ShowApp"));
  auto apps = parseStreamingResponse(*resp);
  if (!apps) return base::Fail(base::Wrap("ShowApp failed to parse response", apps.error()));
  if (apps->empty()) return base::Fail(AppNotFound(key, region));
  return std::move(apps->front());
}

base::Result<std::vector<App>> Client::ShowApps(const base::OperationContext& ctx,
                                                const AppKey& key, std::string_view region) const {
  auto transport = getTransport();
  AppFilter filter{.App = {.Key = key}, .Region = std::string(region)};
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kShowAppPath), filter);
  if (!resp) return base::Fail(base::Wrap("ShowApps failed", resp.error()));
  if (resp->StatusCode == 404) return std::vector<App>{};
  if (resp->StatusCode >= 400) return base::Fail(handleErrorResponse(*resp, "ShowApps"));
  auto apps = parseStreamingResponse(*resp);
  if (!apps) return base::Fail(base::Wrap("ShowApps failed to parse response", apps.error()));
  return apps;
}

base::Status Client::DeleteApp(const base::OperationContext& ctx, const AppKey& key,
                               std::string_view region) const {
  auto transport = getTransport();
  DeleteAppInput input{.Region = std::string(region), .App = {.Key = key}};
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kDeleteAppPath), input);
  if (!resp) return base::Fail(base::Wrap("DeleteApp failed", resp.error()));
  if (resp->StatusCode < 400 || resp->StatusCode == 404) return {};
  return base::Fail(handleErrorResponse(*resp, "DeleteApp"));
}

}  // namespace tarnvelo::v2
