// The App operations, each answer streamed through the one decoder, and the
// refused-request error.
#include <fmt/format.h>

#include "sdk/tarnvelo/v2/client.h"
#include "sdk/tarnvelo/v2/stream.h"

namespace tarnvelo::v2 {
namespace {

constexpr std::string_view kCreateAppPath = "/api/v1/auth/ctrl/CreateApp";
constexpr std::string_view kShowAppPath = "/api/v1/auth/ctrl/ShowApp";
constexpr std::string_view kDeleteAppPath = "/api/v1/auth/ctrl/DeleteApp";

// ShowApp uses this both for a 404 and for an answer without records, so its callers get one text,
// such as "app acme/web version 1.0 in region EU", around ErrResourceNotFound.
base::Error AppNotFound(const AppKey& key, std::string_view region) {
  return base::Wrap(fmt::format("app {}/{} version {} in region {}", key.Organization, key.Name,
                                key.Version, region),
                    ErrResourceNotFound());
}

// One ShowApp request whose answer streams into visitor. False for a 404,
// after which visitor holds nothing; operation names the failures.
base::Result<bool> ShowAppExchange(const Client& c, const base::OperationContext& ctx,
                                   const AppKey& key, std::string_view region, AppVisitor& visitor,
                                   std::string_view operation) {
  auto transport = c.getTransport();
  AppFilter filter{.App = {.Key = key}, .Region = std::string(region)};
  internal::StreamDecoder<App> decoder(visitor, c.HTTPClient.BufferSize);
  auto resp = transport.Call(ctx, "POST", c.BaseURL + std::string(kShowAppPath), filter, &decoder);
  if (!resp) return base::Fail(base::Wrap(fmt::format("{} failed", operation), resp.error()));
  if (resp->StatusCode == 404) return false;
  if (resp->StatusCode >= 400) return base::Fail(c.handleErrorResponse(*resp, operation));
  if (auto st = decoder.Finish(*resp); !st) {
    return base::Fail(
        base::Wrap(fmt::format("{} failed to parse response", operation), st.error()));
  }
  return true;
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
  internal::Collect<App> apps;
  internal::StreamDecoder<App> decoder(apps);
  // With no streaming beforehand, Finish reads the stored body: either values one after another or
  // one array of Apps. A transfer error kept in resp is returned before any parsing.
  if (auto st = decoder.Finish(resp); !st) return base::Fail(st.error());
  return std::move(apps.records);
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
  internal::First<App> first;
  auto found = ShowAppExchange(*this, ctx, key, region, first, "ShowApp");
  if (!found) return base::Fail(found.error());
  // The order matters: found is checked for an error above before it is dereferenced, and the
  // record is moved out below only once it is known to exist.
  if (!*found || !first.record) return base::Fail(AppNotFound(key, region));
  return std::move(*first.record);
}

base::Result<std::vector<App>> Client::ShowApps(const base::OperationContext& ctx,
                                                const AppKey& key, std::string_view region) const {
  internal::Collect<App> apps;
  // An App that is not there gives an empty list, not ErrResourceNotFound as in ShowApp.
  if (auto st = VisitApps(ctx, key, region, apps); !st) return base::Fail(st.error());
  return std::move(apps.records);
}

base::Status Client::VisitApps(const base::OperationContext& ctx, const AppKey& key,
                               std::string_view region, AppVisitor& visitor) const {
  // The name passed is "ShowApps", so failures read the same whether the caller came through the
  // list or the visitor form.
  auto found = ShowAppExchange(*this, ctx, key, region, visitor, "ShowApps");
  if (!found) return base::Fail(found.error());
  return {};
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
