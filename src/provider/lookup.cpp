// GetInstance and ListInstances: list the organisation's App instances and
// report the runners among them, "running" once the platform says Ready.
#include "base/log.h"
#include "base/unicode.h"
#include "provider/naming.h"
#include "provider/provider.h"

namespace provider {
namespace {

std::string StatusOf(const tarnvelo::v2::AppInstance& inst) {
  return inst.State == "Ready" ? "running" : "unknown";
}

}  // namespace

base::Result<std::vector<tarnvelo::v2::AppInstance>> tarnVeloProvider::listAppInstances(
    const base::OperationContext& ctx) {
  tarnvelo::v2::AppInstanceKey key{.Organization = cfg.TarnVelo.Organization};
  return client.ShowAppInstances(ctx, key, cfg.TarnVelo.Region);
}

base::Result<hostprotocol::InstanceInfo> tarnVeloProvider::GetInstance(
    const base::OperationContext& ctx, const std::string& instance) {
  base::log::Printf("Executing GetInstance {}\n", instance);
  auto instances = listAppInstances(ctx);
  if (!instances) return base::Fail(instances.error());
  std::string wanted = base::ToLower(instance);
  for (const auto& inst : *instances) {
    if (!MatchesInstance(inst.Key.Name, wanted)) continue;
    auto info = newInstanceInfo();
    // The App instance's name identifies the runner, as CreateInstance reports it.
    info.provider_id = inst.Key.Name;
    info.name = instance;
    info.status = StatusOf(inst);
    return info;
  }
  return base::Fail("AppInstance not found!");
}

base::Result<std::vector<hostprotocol::InstanceInfo>> tarnVeloProvider::ListInstances(
    const base::OperationContext& ctx, const std::string& poolID) {
  base::log::Printf("Executing ListInstances for PoolID {}\n", poolID);
  auto prefix = PoolNamePrefix(poolID);
  if (!prefix) return base::Fail(prefix.error());
  auto instances = listAppInstances(ctx);
  if (!instances) return base::Fail(instances.error());
  std::vector<hostprotocol::InstanceInfo> infos;
  for (const auto& inst : *instances) {
    if (!inst.Key.Name.starts_with(*prefix)) continue;
    auto info = newInstanceInfo();
    info.provider_id = inst.Key.Name;
    // GARM matches runners by its own instance name, which the app name
    // carries after the pool part.
    info.name = std::string(InstanceNameOf(inst.Key.Name));
    info.status = StatusOf(inst);
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace provider
