// DeleteInstance and RemoveAllInstances: App instances go first, then the
// Apps, all found by name; what matches nothing is already gone.
#include "base/log.h"
#include "base/unicode.h"
#include "provider/naming.h"
#include "provider/provider.h"

namespace provider {

base::Status tarnVeloProvider::DeleteInstance(const base::OperationContext& ctx,
                                              const std::string& instance) {
  base::log::Printf("Executing DeleteInstance {}\n", instance);
  const auto& tv = cfg.TarnVelo;
  auto instances = listAppInstances(ctx);
  if (!instances) {
    base::log::Print("Error in method DeleteInstance() ShowAppInstances");
    return base::Fail(instances.error());
  }
  base::log::Printf("got {} appinstances", instances->size());

  std::string wanted = base::ToLower(instance);
  std::vector<const tarnvelo::v2::AppInstance*> selected;
  for (const auto& inst : *instances) {
    if (MatchesInstance(inst.Key.Name, wanted)) selected.push_back(&inst);
  }
  base::log::Printf("filtered {} appinstances", selected.size());
  for (const auto* inst : selected) {
    if (auto st = client.DeleteAppInstance(ctx, inst->Key, tv.Region); !st) return st;
  }

  auto apps =
      client.ShowApps(ctx, tarnvelo::v2::AppKey{.Organization = tv.Organization}, tv.Region);
  if (!apps) {
    base::log::Print("Error in method DeleteInstance() ShowApps");
    return base::Fail(apps.error());
  }
  for (const auto& app : *apps) {
    if (!MatchesInstance(app.Key.Name, wanted)) continue;
    if (auto st = client.DeleteApp(ctx, app.Key, tv.Region); !st) {
      base::log::Print("Error in method DeleteInstance() DeleteApp");
      return st;
    }
  }
  return {};
}

base::Status tarnVeloProvider::RemoveAllInstances(const base::OperationContext& ctx) {
  base::log::Print("Executing RemoveAllInstances\n");
  auto instances = listAppInstances(ctx);
  if (!instances) return base::Fail(instances.error());
  for (const auto& inst : *instances) {
    if (!IsRunnerName(inst.Key.Name)) continue;
    if (auto st = DeleteInstance(ctx, inst.Key.Name); !st) return st;
  }
  return {};
}

}  // namespace provider
