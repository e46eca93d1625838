// DeleteInstance and RemoveAllInstances: App instances go first, then the
// Apps, all found by name in listings that are streamed, keeping only the
// keys to delete; what matches nothing is already gone.
#include "base/log.h"
#include "base/unicode.h"
#include "provider/naming.h"
#include "provider/provider.h"

namespace provider {
namespace {

// Counts the App instances listed and keeps the keys of those whose name
// ends with the lower-cased instance ID.
class MatchingInstances final : public tarnvelo::v2::AppInstanceVisitor {
 public:
  explicit MatchingInstances(const std::string& wanted) : wanted_(wanted) {}
  void Reset() override {
    listed = 0;
    keys.clear();
  }
  void Visit(const tarnvelo::v2::AppInstance& inst) override {
    ++listed;
    if (MatchesInstance(inst.Key.Name, wanted_)) keys.push_back(inst.Key);
  }

  std::size_t listed = 0;
  std::vector<tarnvelo::v2::AppInstanceKey> keys;

 private:
  const std::string& wanted_;
};

// The keys of the Apps whose name ends with the lower-cased instance ID;
// nothing else of an App (its manifest above all) is kept.
class MatchingApps final : public tarnvelo::v2::AppVisitor {
 public:
  explicit MatchingApps(const std::string& wanted) : wanted_(wanted) {}
  void Reset() override { keys.clear(); }
  void Visit(const tarnvelo::v2::App& app) override {
    if (MatchesInstance(app.Key.Name, wanted_)) keys.push_back(app.Key);
  }

  std::vector<tarnvelo::v2::AppKey> keys;

 private:
  const std::string& wanted_;
};

// The names of the App instances that this provider made.
class RunnerNames final : public tarnvelo::v2::AppInstanceVisitor {
 public:
  void Reset() override { names.clear(); }
  void Visit(const tarnvelo::v2::AppInstance& inst) override {
    if (IsRunnerName(inst.Key.Name)) names.push_back(inst.Key.Name);
  }

  std::vector<std::string> names;
};

}  // namespace

base::Status tarnVeloProvider::DeleteInstance(const base::OperationContext& ctx,
                                              const std::string& instance) {
  base::log::Printf("Executing DeleteInstance {}\n", instance);
  const auto& tv = cfg_.TarnVelo;
  const std::string wanted = base::ToLower(instance);
  MatchingInstances instances(wanted);
  if (auto st = visitAppInstances(ctx, instances); !st) {
    base::log::Print("Error in method DeleteInstance() ShowAppInstances");
    return st;
  }
  base::log::Printf("got {} appinstances", instances.listed);
  base::log::Printf("filtered {} appinstances", instances.keys.size());
  for (const auto& key : instances.keys) {
    if (auto st = client_.DeleteAppInstance(ctx, key, tv.Region); !st) return st;
  }

  MatchingApps apps(wanted);
  if (auto st = client_.VisitApps(ctx, tarnvelo::v2::AppKey{.Organization = tv.Organization},
                                  tv.Region, apps);
      !st) {
    base::log::Print("Error in method DeleteInstance() ShowApps");
    return st;
  }
  for (const auto& key : apps.keys) {
    if (auto st = client_.DeleteApp(ctx, key, tv.Region); !st) {
      base::log::Print("Error in method DeleteInstance() DeleteApp");
      return st;
    }
  }
  return {};
}

base::Status tarnVeloProvider::RemoveAllInstances(const base::OperationContext& ctx) {
  base::log::Print("Executing RemoveAllInstances\n");
  RunnerNames runners;
  if (auto st = visitAppInstances(ctx, runners); !st) return st;
  for (const auto& name : runners.names) {
    if (auto st = DeleteInstance(ctx, name); !st) return st;
  }
  return {};
}

}  // namespace provider
