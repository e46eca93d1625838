// The App-instance operations and the App-instance stream decoder.
#include <fmt/format.h>

#include "base/json_codec.h"
#include "sdk/internal/http/json_lines.h"
#include "sdk/tarnvelo/v2/client.h"
#include "sdk/tarnvelo/v2/stream.h"

namespace tarnvelo::v2 {
namespace {

// Creates, shows and deletes App instances by POSTing a JSON input to one path per action. Each
// operation wraps a transport failure and judges the HTTP status before it looks at the body.
// Creating and showing then share one decoder, because a reply with a status below 400 can still
// report a failure in its stream; deletion goes by the status alone. A 404 is an error when one
// instance is shown, an empty list when several are, and success for a deletion.
constexpr std::string_view kCreateAppInstPath = "/api/v1/auth/ctrl/CreateAppInst";
constexpr std::string_view kShowAppInstPath = "/api/v1/auth/ctrl/ShowAppInst";
constexpr std::string_view kDeleteAppInstPath = "/api/v1/auth/ctrl/DeleteAppInst";

// The status texts that mark a failed App-instance action.
bool IsFailureMarker(std::string_view message) {
  return message == "CreateError" || message == "UpdateError" || message == "DeleteError";
}

}  // namespace

// Takes the body as one whole array if it is one, else as a sequence of values, each a result
// message or a data line. A reported failure is only noted while reading and becomes one APIError
// at the end, so that the error also carries the messages that follow it.
base::Result<std::vector<AppInstance>> Client::parseStreamingAppInstanceResponse(
    const sdk::http::Response& resp) const {
  auto body = resp.ReadBody();
  if (!body) return base::Fail(base::Wrap("failed to read response body", body.error()));
  base::json::Parser parser;
  if (auto list = internal::DecodeWholeArray<AppInstance>(parser, *body)) return std::move(*list);

  bool failed = false;
  std::int64_t error_code = 0;
  std::string error_message;
  std::vector<AppInstance> instances;
  internal::ReserveForLines(instances, *body);
  std::vector<std::string> messages;
  internal::ValueDecoder decoder;
  auto st = sdk::http::ParseJSONValues(
      *body, [&](std::string_view, const base::json::Value& value) -> base::Status {
        ResultResponse result;
        // A value counts as a result only if it decodes as one and has a message; anything else is
        // tried as a data line.
        if (decoder.Decode(value, result) && !result.GetMessage().empty()) {
          if (result.IsError()) {
            // A later error result overwrites an earlier one, so the last is reported.
            failed = true;
            error_code = result.GetCode();
            error_message = result.GetMessage();
          }
          return {};
        }
        Response<AppInstance> line;
        if (auto decoded = decoder.Decode(value, line); !decoded) return decoded;
        if (line.HasData()) {
          instances.push_back(std::move(line.Data));
        } else {
          // The marker is tested before the next line moves the text away; it also stays among the
          // messages.
          if (IsFailureMarker(line.Data.GetMessage())) failed = true;
          messages.push_back(std::move(line.Data.msg.Message));
        }
        return {};
      });
  if (!st) return base::Fail(st.error());
  if (failed) {
    APIError err;
    err.StatusCode = resp.StatusCode;
    err.Messages = std::move(messages);
    // HTTP 200 with an error result of code 400 gives StatusCode 400 and Code "400"; a failure
    // known only from a marker leaves error_code at 0 and keeps the HTTP status.
    if (error_code > 0) {
      err.StatusCode = error_code;
      err.Code = fmt::format("{}", error_code);
    }
    // The error result's text goes ahead of the progress messages gathered from the stream.
    if (!error_message.empty()) err.Messages.insert(err.Messages.begin(), error_message);
    return base::Fail(err.ToError());
  }
  return instances;
}

base::Status Client::CreateAppInstance(const base::OperationContext& ctx,
                                       const NewAppInstanceInput& input) const {
  auto transport = getTransport();
  // The platform reports progress for as long as the creation takes.
  transport.Limits.ProgressStream = true;
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kCreateAppInstPath), input);
  if (!resp) return base::Fail(base::Wrap("CreateAppInstance failed", resp.error()));
  if (resp->StatusCode >= 400) return base::Fail(handleErrorResponse(*resp, "CreateAppInstance"));
  // The decoded instances are dropped; only a failure found in the stream matters here.
  if (auto decoded = parseStreamingAppInstanceResponse(*resp); !decoded) {
    return base::Fail(base::Wrap("CreateAppInstance failed to parse response", decoded.error()));
  }
  return {};
}

base::Result<AppInstance> Client::ShowAppInstance(const base::OperationContext& ctx,
                                                  const AppInstanceKey& key,
                                                  std::string_view region) const {
  auto transport = getTransport();
  AppInstanceFilter filter{.AppInstance = {.Key = key}, .Region = std::string(region)};
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kShowAppInstPath), filter);
  if (!resp) return base::Fail(base::Wrap("ShowAppInstance failed", resp.error()));
  // Tested before the general check below, which would otherwise take the 404, so that the error
  // wraps ErrResourceNotFound.
  if (resp->StatusCode == 404) {
    return base::Fail(base::Wrap(fmt::format("app instance {}/{}", key.Organization, key.Name),
                                 ErrResourceNotFound()));
  }
  if (resp->StatusCode >= 400) return base::Fail(handleErrorResponse(*resp, "ShowAppInstance"));
  auto instances = parseStreamingAppInstanceResponse(*resp);
  if (!instances) {
    return base::Fail(base::Wrap("ShowAppInstance failed to parse response", instances.error()));
  }
  // A successful reply without instances is reported as not found too, and front() below needs at
  // least one element.
  if (instances->empty()) {
    return base::Fail(base::Wrap(
        fmt::format("app instance {}/{} in region {}", key.Organization, key.Name, region),
        ErrResourceNotFound()));
  }
  return std::move(instances->front());
}

base::Result<std::vector<AppInstance>> Client::ShowAppInstances(const base::OperationContext& ctx,
                                                                const AppInstanceKey& key,
                                                                std::string_view region) const {
  auto transport = getTransport();
  AppInstanceFilter filter{.AppInstance = {.Key = key}, .Region = std::string(region)};
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kShowAppInstPath), filter);
  if (!resp) return base::Fail(base::Wrap("ShowAppInstances failed", resp.error()));
  if (resp->StatusCode == 404) return std::vector<AppInstance>{};
  if (resp->StatusCode >= 400) return base::Fail(handleErrorResponse(*resp, "ShowAppInstances"));
  auto instances = parseStreamingAppInstanceResponse(*resp);
  if (!instances) {
    return base::Fail(base::Wrap("ShowAppInstances failed to parse response", instances.error()));
  }
  return instances;
}

base::Status Client::DeleteAppInstance(const base::OperationContext& ctx, const AppInstanceKey& key,
                                       std::string_view region) const {
  auto transport = getTransport();
  DeleteAppInstanceInput input{.Region = std::string(region), .AppInst = {.Key = key}};
  auto resp = transport.Call(ctx, "POST", BaseURL + std::string(kDeleteAppInstPath), input);
  if (!resp) return base::Fail(base::Wrap("DeleteAppInstance failed", resp.error()));
  // An instance that is already gone counts as deleted, so repeating a deletion succeeds.
  if (resp->StatusCode < 400 || resp->StatusCode == 404) return {};
  return base::Fail(handleErrorResponse(*resp, "DeleteAppInstance"));
}

}  // namespace tarnvelo::v2
