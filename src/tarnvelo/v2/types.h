// The records that the TarnVelo API client sends and receives, with their
// JSON field lists, the not-found sentinel and APIError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "json/codec.h"

namespace tarnvelo::v2 {

// The message part that App and AppInstance embed: status text that the
// platform streams in place of a record.
struct msg {
  std::string Message;
  const std::string& GetMessage() const { return Message; }
};
constexpr auto JsonFields(const msg*) {
  using json::Field;
  using json::kOmitEmpty;
  return std::tuple{Field("message", &msg::Message, kOmitEmpty)};
}

struct Flavor {
  std::string Name;
};
constexpr auto JsonFields(const Flavor*) {
  using json::Field;
  return std::tuple{Field("name", &Flavor::Name)};
}

struct CloudletKey {
  std::string Organization;
  std::string Name;
};
constexpr auto JsonFields(const CloudletKey*) {
  using json::Field;
  return std::tuple{Field("organization", &CloudletKey::Organization),
                    Field("name", &CloudletKey::Name)};
}

struct CloudletLoc {
  double Latitude = 0;
  double Longitude = 0;
};
constexpr auto JsonFields(const CloudletLoc*) {
  using json::Field;
  return std::tuple{Field("latitude", &CloudletLoc::Latitude),
                    Field("longitude", &CloudletLoc::Longitude)};
}

struct AppKey {
  std::string Organization;
  std::string Name;
  std::string Version;
};
constexpr auto JsonFields(const AppKey*) {
  using json::Field;
  using json::kOmitEmpty;
  return std::tuple{Field("organization", &AppKey::Organization),
                    Field("name", &AppKey::Name, kOmitEmpty),
                    Field("version", &AppKey::Version, kOmitEmpty)};
}

struct AppInstanceKey {
  std::string Organization;
  std::string Name;
  v2::CloudletKey CloudletKey;
};
constexpr auto JsonFields(const AppInstanceKey*) {
  using json::Field;
  return std::tuple{Field("organization", &AppInstanceKey::Organization),
                    Field("name", &AppInstanceKey::Name),
                    Field("cloudlet_key", &AppInstanceKey::CloudletKey)};
}

struct SecurityRule {
  std::int64_t PortRangeMax = 0;
  std::int64_t PortRangeMin = 0;
  std::string Protocol;
  std::string RemoteCIDR;
};
constexpr auto JsonFields(const SecurityRule*) {
  using json::Field;
  return std::tuple{Field("port_range_max", &SecurityRule::PortRangeMax),
                    Field("port_range_min", &SecurityRule::PortRangeMin),
                    Field("protocol", &SecurityRule::Protocol),
                    Field("remote_cidr", &SecurityRule::RemoteCIDR)};
}

struct App {
  v2::msg msg;
  v2::AppKey Key;
  std::string Deployment;
  std::string ImageType;
  std::string ImagePath;
  std::string AccessPorts;
  bool AllowServerless = false;
  Flavor DefaultFlavor;
  // Any JSON value, passed through unchanged; empty text means absent.
  json::RawJson ServerlessConfig;
  std::string DeploymentGenerator;
  std::string DeploymentManifest;
  std::optional<std::vector<SecurityRule>> RequiredOutboundConnections;
  std::string GlobalID;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::vector<std::string> Fields;

  const std::string& GetMessage() const { return msg.Message; }
};
constexpr auto JsonFields(const App*) {
  using json::Field;
  using json::kInline;
  using json::kOmitEmpty;
  return std::tuple{
      Field("msg", &App::msg, kInline),
      Field("key", &App::Key),
      Field("deployment", &App::Deployment, kOmitEmpty),
      Field("image_type", &App::ImageType, kOmitEmpty),
      Field("image_path", &App::ImagePath, kOmitEmpty),
      Field("access_ports", &App::AccessPorts, kOmitEmpty),
      Field("allow_serverless", &App::AllowServerless, kOmitEmpty),
      Field("defaultFlavor", &App::DefaultFlavor),
      Field("serverless_config", &App::ServerlessConfig, kOmitEmpty),
      Field("deployment_generator", &App::DeploymentGenerator, kOmitEmpty),
      Field("deployment_manifest", &App::DeploymentManifest, kOmitEmpty),
      Field("required_outbound_connections", &App::RequiredOutboundConnections),
      Field("global_id", &App::GlobalID, kOmitEmpty),
      Field("created_at", &App::CreatedAt, kOmitEmpty),
      Field("updated_at", &App::UpdatedAt, kOmitEmpty),
      Field("fields", &App::Fields, kOmitEmpty),
  };
}

struct AppInstance {
  v2::msg msg;
  v2::AppInstanceKey Key;
  v2::AppKey AppKey;
  v2::CloudletLoc CloudletLoc;
  v2::Flavor Flavor;
  std::string State;
  std::string IngressURL;
  std::string UniqueID;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string PowerState;
  std::vector<std::string> Fields;

  const std::string& GetMessage() const { return msg.Message; }
};
constexpr auto JsonFields(const AppInstance*) {
  using json::Field;
  using json::kInline;
  using json::kOmitEmpty;
  return std::tuple{
      Field("msg", &AppInstance::msg, kInline),
      Field("key", &AppInstance::Key),
      Field("app_key", &AppInstance::AppKey),
      Field("cloudlet_loc", &AppInstance::CloudletLoc),
      Field("flavor", &AppInstance::Flavor),
      Field("state", &AppInstance::State, kOmitEmpty),
      Field("ingress_url", &AppInstance::IngressURL, kOmitEmpty),
      Field("unique_id", &AppInstance::UniqueID, kOmitEmpty),
      Field("created_at", &AppInstance::CreatedAt, kOmitEmpty),
      Field("updated_at", &AppInstance::UpdatedAt, kOmitEmpty),
      Field("power_state", &AppInstance::PowerState, kOmitEmpty),
      Field("fields", &AppInstance::Fields, kOmitEmpty),
  };
}

// Request bodies.

struct NewAppInput {
  std::string Region;
  v2::App App;
};
constexpr auto JsonFields(const NewAppInput*) {
  using json::Field;
  return std::tuple{Field("region", &NewAppInput::Region), Field("app", &NewAppInput::App)};
}

struct NewAppInstanceInput {
  std::string Region;
  v2::AppInstance AppInst;
};
constexpr auto JsonFields(const NewAppInstanceInput*) {
  using json::Field;
  return std::tuple{Field("region", &NewAppInstanceInput::Region),
                    Field("appinst", &NewAppInstanceInput::AppInst)};
}

struct AppKeyOnly {
  v2::AppKey Key;
};
constexpr auto JsonFields(const AppKeyOnly*) {
  using json::Field;
  return std::tuple{Field("key", &AppKeyOnly::Key)};
}

struct AppInstanceKeyOnly {
  v2::AppInstanceKey Key;
};
constexpr auto JsonFields(const AppInstanceKeyOnly*) {
  using json::Field;
  return std::tuple{Field("key", &AppInstanceKeyOnly::Key)};
}

struct DeleteAppInput {
  std::string Region;
  v2::AppKeyOnly App;
};
constexpr auto JsonFields(const DeleteAppInput*) {
  using json::Field;
  return std::tuple{Field("region", &DeleteAppInput::Region), Field("app", &DeleteAppInput::App)};
}

struct DeleteAppInstanceInput {
  std::string Region;
  v2::AppInstanceKeyOnly AppInst;
};
constexpr auto JsonFields(const DeleteAppInstanceInput*) {
  using json::Field;
  return std::tuple{Field("region", &DeleteAppInstanceInput::Region),
                    Field("appinst", &DeleteAppInstanceInput::AppInst)};
}

struct AppFilter {
  v2::App App;
  std::string Region;
};
constexpr auto JsonFields(const AppFilter*) {
  using json::Field;
  return std::tuple{Field("app", &AppFilter::App), Field("region", &AppFilter::Region)};
}

struct AppInstanceFilter {
  v2::AppInstance AppInstance;
  std::string Region;
};
constexpr auto JsonFields(const AppInstanceFilter*) {
  using json::Field;
  return std::tuple{Field("appinst", &AppInstanceFilter::AppInstance),
                    Field("region", &AppInstanceFilter::Region)};
}

// Response lines.

struct Result {
  std::string Message;
  std::int64_t Code = 0;
};
constexpr auto JsonFields(const Result*) {
  using json::Field;
  return std::tuple{Field("message", &Result::Message), Field("code", &Result::Code)};
}

struct ResultResponse {
  v2::Result Result;
  std::int64_t GetCode() const { return Result.Code; }
  const std::string& GetMessage() const { return Result.Message; }
  bool IsError() const { return Result.Code >= 400; }
};
constexpr auto JsonFields(const ResultResponse*) {
  using json::Field;
  return std::tuple{Field("result", &ResultResponse::Result)};
}

template <class T>
struct Response {
  T Data;
  bool IsMessage() const { return !Data.GetMessage().empty(); }
  bool HasData() const { return Data.GetMessage().empty(); }
};
template <class T>
constexpr auto JsonFields(const Response<T>*) {
  using json::Field;
  return std::tuple{Field("data", &Response<T>::Data)};
}

// The error of a refused request, or of a stream that reported a failure.
struct APIError : base::ErrorDetail {
  std::int64_t StatusCode = 0;
  std::string Code;
  std::vector<std::string> Messages;
  std::string Body;  // the raw response body; never part of the text

  // "API error: " and the record as compact JSON.
  std::string Error() const;
  // The error value that carries this record.
  base::Error ToError() const;
};
constexpr auto JsonFields(const APIError*) {
  using json::Field;
  using json::kOmitEmpty;
  return std::tuple{Field("status_code", &APIError::StatusCode),
                    Field("code", &APIError::Code, kOmitEmpty),
                    Field("messages", &APIError::Messages, kOmitEmpty)};
}

// "resource not found": one value for the whole process, recognised by
// identity through any wrapping.
const base::Error& ErrResourceNotFound();

}  // namespace tarnvelo::v2
