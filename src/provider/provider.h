// The provider object that GARM's commands are dispatched to: the TarnVelo
// client, the controller ID and the configuration of this run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "hostprotocol/instance_provider.h"
#include "tarnvelo/v2/client.h"

namespace provider {

class tarnVeloProvider : public hostprotocol::InstanceProvider {
 public:
  tarnVeloProvider(tarnvelo::v2::Client client, std::string controller_id, config::Config cfg,
                   std::string runner_token);

  base::Result<hostprotocol::InstanceInfo> CreateInstance(
      const base::OperationContext& ctx, const hostprotocol::InstanceBootstrap& bootstrap) override;
  base::Status DeleteInstance(const base::OperationContext& ctx,
                              const std::string& instance) override;
  base::Result<hostprotocol::InstanceInfo> GetInstance(const base::OperationContext& ctx,
                                                       const std::string& instance) override;
  std::string GetVersion(const base::OperationContext& ctx) override;
  base::Result<hostprotocol::InstanceList> ListInstances(const base::OperationContext& ctx,
                                                         const std::string& pool_id) override;
  base::Status RemoveAllInstances(const base::OperationContext& ctx) override;
  base::Status Start(const base::OperationContext& ctx, const std::string& instance) override;
  base::Status Stop(const base::OperationContext& ctx, const std::string& instance,
                    bool force) override;

  // The API client as the constructor configured it (its HTTP settings and
  // retry options), for tests.
  const tarnvelo::v2::Client& apiClient() const { return client_; }

 private:
  // Streams every App instance of the configured organisation and region
  // into visitor.
  base::Status visitAppInstances(const base::OperationContext& ctx,
                                 tarnvelo::v2::AppInstanceVisitor& visitor);
  // An instance record with the fields that every operation reports alike.
  static hostprotocol::InstanceInfo newInstanceInfo();

  tarnvelo::v2::Client client_;
  std::string controller_id_;
  config::Config cfg_;
  // The RUNNER_TOKEN that runner containers receive (credentials file).
  std::string runner_token_;
};

struct NewProviderResult {
  std::unique_ptr<hostprotocol::InstanceProvider> Provider;
  std::string LogFile;  // the configuration's log_file, for the entry to open
};

// Loads the configuration and the credentials and builds the client; sends
// nothing.
base::Result<NewProviderResult> NewTarnVeloProvider(const std::string& config_file,
                                                    const std::string& controller_id);

}  // namespace provider
