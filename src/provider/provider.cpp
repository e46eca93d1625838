// The provider's construction and the operations that need no platform call.
#include "provider/provider.h"

#include "base/log.h"
#include "provider/load.h"
#include "provider/version.h"

namespace provider {

// Takes its arguments by value and moves them into the members, so a caller that gives up its own
// copy pays for no second one. It checks nothing and cannot report an error; loading failures are
// dealt with in NewTarnVeloProvider before it runs.
tarnVeloProvider::tarnVeloProvider(tarnvelo::v2::Client client, std::string controller_id,
                                   config::Config cfg, std::string runner_token)
    : client_(std::move(client)),
      controller_id_(std::move(controller_id)),
      cfg_(std::move(cfg)),
      runner_token_(std::move(runner_token)) {}

base::Result<NewProviderResult> NewTarnVeloProvider(const std::string& config_file,
                                                    const std::string& controller_id) {
  Loaded loaded;
  if (auto st = LoadRun(config_file, loaded); !st) return base::Fail(st.error());
  NewProviderResult result;
  result.LogFile = loaded.Cfg->LogFile;
  result.Provider = std::make_unique<tarnVeloProvider>(
      std::move(*loaded.Client), controller_id, std::move(*loaded.Cfg), loaded.Creds->RunnerToken);
  return result;
}

// os_name and os_version stay empty, and so are left out: GARM stores and
// shows what it is told, and the runner image, not the provider, knows them.
hostprotocol::InstanceInfo tarnVeloProvider::newInstanceInfo() {
  return hostprotocol::InstanceInfo{.os_type = "linux", .os_arch = "amd64"};
}

std::string tarnVeloProvider::GetVersion(const base::OperationContext&) {
  return std::string(Version());
}

base::Status tarnVeloProvider::Start(const base::OperationContext&, const std::string& instance) {
  base::log::Printf("Executing Start {}\n", instance);
  return base::Fail("Start() not implemented, called with instance: " + instance);
}

base::Status tarnVeloProvider::Stop(const base::OperationContext&, const std::string& instance,
                                    bool force) {
  base::log::Printf("Executing Stop {}\n", instance);
  // force only reaches the message: instance "a" with force set ends in "instance: a, force:
  // true".
  return base::Fail("Stop() not implemented, called with instance: " + instance +
                    ", force: " + (force ? "true" : "false"));
}

}  // namespace provider
