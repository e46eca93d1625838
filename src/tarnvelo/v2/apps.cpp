// The App operations, each answer streamed through the one decoder.
#include <fmt/format.h>

#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/internal/call.h"
#include "tarnvelo/v2/internal/stream.h"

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

// One ShowApp request whose answer streams into visitor. False for a 404,
// after which visitor holds nothing; operation names the failures.
base::Result<bool> ShowAppExchange(const Client& c, const base::OperationContext& ctx,
                                   const AppKey& key, std::string_view region, AppVisitor& visitor,
                                   std::string_view operation) {
  AppFilter filter{.App = {.Key = key}, .Region = std::string(region)};
  internal::StreamDecoder<App> decoder(visitor, c.HTTPClient.BufferSize);
  auto resp =
      internal::Call(c, ctx, {.name = operation, .path = kShowAppPath, .not_found_answers = true},
                     filter, &decoder);
  if (!resp) return base::Fail(resp.error());
  if (resp->StatusCode == 404) return false;
  if (auto st = decoder.Finish(*resp); !st) {
    return base::Fail(internal::ParseFailure(operation, st.error()));
  }
  return true;
}

}  // namespace

base::Result<std::vector<App>> Client::parseStreamingResponse(const http::Response& resp) const {
  internal::Collect<App> apps;
  internal::StreamDecoder<App> decoder(apps);
  if (auto st = decoder.Finish(resp); !st) return base::Fail(st.error());
  return std::move(apps.records);
}

base::Status Client::CreateApp(const base::OperationContext& ctx, const NewAppInput& input) const {
  auto resp = internal::Call(
      *this, ctx, {.name = "CreateApp", .path = kCreateAppPath, .body_unread = true}, input);
  if (!resp) return base::Fail(resp.error());
  return {};
}

base::Result<App> Client::ShowApp(const base::OperationContext& ctx, const AppKey& key,
                                  std::string_view region) const {
  internal::First<App> first;
  auto found = ShowAppExchange(*this, ctx, key, region, first, "ShowApp");
  if (!found) return base::Fail(found.error());
  if (!*found || !first.record) return base::Fail(AppNotFound(key, region));
  return std::move(*first.record);
}

base::Result<std::vector<App>> Client::ShowApps(const base::OperationContext& ctx,
                                                const AppKey& key, std::string_view region) const {
  internal::Collect<App> apps;
  if (auto st = VisitApps(ctx, key, region, apps); !st) return base::Fail(st.error());
  return std::move(apps.records);
}

base::Status Client::VisitApps(const base::OperationContext& ctx, const AppKey& key,
                               std::string_view region, AppVisitor& visitor) const {
  auto found = ShowAppExchange(*this, ctx, key, region, visitor, "ShowApps");
  if (!found) return base::Fail(found.error());
  return {};
}

base::Status Client::DeleteApp(const base::OperationContext& ctx, const AppKey& key,
                               std::string_view region) const {
  // An App that is not there is as good as deleted.
  DeleteAppInput input{.Region = std::string(region), .App = {.Key = key}};
  auto resp = internal::Call(
      *this, ctx,
      {.name = "DeleteApp", .path = kDeleteAppPath, .not_found_answers = true, .body_unread = true},
      input);
  if (!resp) return base::Fail(resp.error());
  return {};
}

}  // namespace tarnvelo::v2
