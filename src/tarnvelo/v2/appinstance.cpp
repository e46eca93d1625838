// The App-instance operations, each answer streamed through the one decoder.
#include <fmt/format.h>

#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/internal/call.h"
#include "tarnvelo/v2/internal/stream.h"

namespace tarnvelo::v2 {
namespace {

constexpr std::string_view kCreateAppInstPath = "/api/v1/auth/ctrl/CreateAppInst";
constexpr std::string_view kShowAppInstPath = "/api/v1/auth/ctrl/ShowAppInst";
constexpr std::string_view kDeleteAppInstPath = "/api/v1/auth/ctrl/DeleteAppInst";

// The ShowAppInst exchange of ShowAppInstance and VisitAppInstances. False
// for a 404, after which visitor holds nothing.
base::Result<bool> ShowAppInstExchange(const Client& c, const base::OperationContext& ctx,
                                       const AppInstanceKey& key, std::string_view region,
                                       AppInstanceVisitor& visitor, std::string_view operation) {
  AppInstanceFilter filter{.AppInstance = {.Key = key}, .Region = std::string(region)};
  internal::StreamDecoder<AppInstance> decoder(visitor, c.HTTPClient.BufferSize);
  auto resp = internal::Call(
      c, ctx, {.name = operation, .path = kShowAppInstPath, .not_found_answers = true}, filter,
      &decoder);
  if (!resp) return base::Fail(resp.error());
  if (resp->StatusCode == 404) return false;
  if (auto st = decoder.Finish(*resp); !st) {
    return base::Fail(internal::ParseFailure(operation, st.error()));
  }
  return true;
}

}  // namespace

base::Result<std::vector<AppInstance>> Client::parseStreamingAppInstanceResponse(
    const http::Response& resp) const {
  internal::Collect<AppInstance> instances;
  internal::StreamDecoder<AppInstance> decoder(instances);
  if (auto st = decoder.Finish(resp); !st) return base::Fail(st.error());
  return std::move(instances.records);
}

base::Status Client::CreateAppInstance(const base::OperationContext& ctx,
                                       const NewAppInstanceInput& input) const {
  // The progress is read to its end for its errors; the instances are not
  // used.
  internal::Discard<AppInstance> none;
  internal::StreamDecoder<AppInstance> decoder(none, HTTPClient.BufferSize);
  // CreateAppInst reports progress for as long as the creation takes.
  auto resp = internal::Call(
      *this, ctx,
      {.name = "CreateAppInstance", .path = kCreateAppInstPath, .progress_stream = true}, input,
      &decoder);
  if (!resp) return base::Fail(resp.error());
  if (auto st = decoder.Finish(*resp); !st) {
    return base::Fail(internal::ParseFailure("CreateAppInstance", st.error()));
  }
  return {};
}

base::Result<AppInstance> Client::ShowAppInstance(const base::OperationContext& ctx,
                                                  const AppInstanceKey& key,
                                                  std::string_view region) const {
  internal::First<AppInstance> first;
  auto found = ShowAppInstExchange(*this, ctx, key, region, first, "ShowAppInstance");
  if (!found) return base::Fail(found.error());
  if (!*found) {
    return base::Fail(base::Wrap(fmt::format("app instance {}/{}", key.Organization, key.Name),
                                 ErrResourceNotFound()));
  }
  if (!first.record) {
    return base::Fail(base::Wrap(
        fmt::format("app instance {}/{} in region {}", key.Organization, key.Name, region),
        ErrResourceNotFound()));
  }
  return std::move(*first.record);
}

base::Result<std::vector<AppInstance>> Client::ShowAppInstances(const base::OperationContext& ctx,
                                                                const AppInstanceKey& key,
                                                                std::string_view region) const {
  internal::Collect<AppInstance> instances;
  if (auto st = VisitAppInstances(ctx, key, region, instances); !st) return base::Fail(st.error());
  return std::move(instances.records);
}

base::Status Client::VisitAppInstances(const base::OperationContext& ctx, const AppInstanceKey& key,
                                       std::string_view region, AppInstanceVisitor& visitor) const {
  auto found = ShowAppInstExchange(*this, ctx, key, region, visitor, "ShowAppInstances");
  if (!found) return base::Fail(found.error());
  return {};
}

base::Status Client::DeleteAppInstance(const base::OperationContext& ctx, const AppInstanceKey& key,
                                       std::string_view region) const {
  // An App instance that is not there is as good as deleted.
  DeleteAppInstanceInput input{.Region = std::string(region), .AppInst = {.Key = key}};
  auto resp = internal::Call(*this, ctx,
                             {.name = "DeleteAppInstance",
                              .path = kDeleteAppInstPath,
                              .not_found_answers = true,
                              .body_unread = true},
                             input);
  if (!resp) return base::Fail(resp.error());
  return {};
}

}  // namespace tarnvelo::v2
