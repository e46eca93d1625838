// The provider's construction and the operations that need no platform call.
#include "provider/provider.h"

#include <chrono>

#include "base/log.h"

#ifndef GARM_PROVIDER_VERSION
#define GARM_PROVIDER_VERSION "v0.0.0-unknown"
#endif

namespace provider {

tarnVeloProvider::tarnVeloProvider(tarnvelo::v2::Client client, std::string controllerID,
                                   config::Config cfg, std::string runnerToken)
    : client(std::move(client)),
      controllerID(std::move(controllerID)),
      cfg(std::move(cfg)),
      runnerToken(std::move(runnerToken)) {}

base::Result<NewProviderResult> NewTarnVeloProvider(const std::string& configFile,
                                                    const std::string& controllerID) {
  auto cfg = config::NewConfig(configFile);
  if (!cfg) return base::Fail(base::Wrap("error loading config", cfg.error()));
  auto creds = config::NewCredentials(cfg->CredentialsFile);
  if (!creds) return base::Fail(base::Wrap("error loading config", creds.error()));

  sdk::http::HTTPClient httpClient;
  httpClient.Timeout = std::chrono::seconds(30);
  httpClient.UserAgent = "garm-provider-tarnvelo/" GARM_PROVIDER_VERSION;
  auto client =
      tarnvelo::v2::NewClientWithCredentials(cfg->TarnVelo.URL, creds->Username, creds->Password,
                                             tarnvelo::v2::WithHTTPClient(std::move(httpClient)));
  NewProviderResult result;
  result.LogFile = cfg->LogFile;
  result.Provider = std::make_unique<tarnVeloProvider>(std::move(client), controllerID,
                                                       std::move(*cfg), creds->RunnerToken);
  return result;
}

hostprotocol::InstanceInfo tarnVeloProvider::newInstanceInfo() {
  return hostprotocol::InstanceInfo{
      .os_type = "linux",
      .os_name = "lala",
      .os_version = "lalatest",
      .os_arch = "amd64",
  };
}

std::string tarnVeloProvider::GetVersion(const base::OperationContext&) {
  return GARM_PROVIDER_VERSION;
}

base::Status tarnVeloProvider::Start(const base::OperationContext&, const std::string& instance) {
  base::log::Printf("Executing Start {}\n", instance);
  return base::Fail("Start() not implemented, called with instance: " + instance);
}

base::Status tarnVeloProvider::Stop(const base::OperationContext&, const std::string& instance,
                                    bool force) {
  base::log::Printf("Executing Stop {}\n", instance);
  return base::Fail("Stop() not implemented, called with instance: " + instance +
                    ", force: " + (force ? "true" : "false"));
}

}  // namespace provider
