// GetInstance and ListInstances: stream the organisation's App instances and
// keep of them only the runners asked for, "running" once the platform says
// Ready.
#include "base/log.h"
#include "base/unicode.h"
#include "provider/naming.h"
#include "provider/provider.h"

namespace provider {
namespace {

// The first App instance whose name ends with the lower-cased instance ID.
class FirstMatch final : public tarnvelo::v2::AppInstanceVisitor {
 public:
  explicit FirstMatch(std::string wanted) : wanted_(std::move(wanted)) {}
  void Reset() override {
    found = false;
    name.clear();
  }
  void Visit(const tarnvelo::v2::AppInstance& inst) override {
    if (found || !MatchesInstance(inst.Key.Name, wanted_)) return;
    found = true;
    name = inst.Key.Name;
    status = StatusOf(inst.State);
  }
  const json::MemberFilter* Reads() const override {
    return &tarnvelo::v2::AppInstanceNameAndState();
  }

  bool found = false;
  std::string name;
  std::string_view status;

 private:
  std::string wanted_;
};

// The runners of one pool, kept as the three texts of their records.
class PoolRunners final : public tarnvelo::v2::AppInstanceVisitor {
 public:
  PoolRunners(std::string prefix, hostprotocol::InstanceInfo common)
      : list(std::move(common)), prefix_(std::move(prefix)) {}
  void Reset() override { list.Clear(); }
  void Visit(const tarnvelo::v2::AppInstance& inst) override {
    const std::string& name = inst.Key.Name;
    if (!InPool(name, prefix_)) return;
    // The App instance's name identifies the runner, as CreateInstance
    // reports it; GARM matches runners by its own instance name, which the
    // app name carries after the pool part.
    list.Add(name, InstanceNameOf(name), StatusOf(inst.State));
  }
  const json::MemberFilter* Reads() const override {
    return &tarnvelo::v2::AppInstanceNameAndState();
  }

  hostprotocol::InstanceList list;

 private:
  std::string prefix_;
};

}  // namespace

base::Status tarnVeloProvider::visitAppInstances(const base::OperationContext& ctx,
                                                 tarnvelo::v2::AppInstanceVisitor& visitor) {
  tarnvelo::v2::AppInstanceKey key{.Organization = cfg_.TarnVelo.Organization};
  return client_.VisitAppInstances(ctx, key, cfg_.TarnVelo.Region, visitor);
}

base::Result<hostprotocol::InstanceInfo> tarnVeloProvider::GetInstance(
    const base::OperationContext& ctx, const std::string& instance) {
  base::log::Printf("Executing GetInstance {}\n", instance);
  FirstMatch match(base::ToLower(instance));
  if (auto st = visitAppInstances(ctx, match); !st) return base::Fail(st.error());
  if (!match.found) return base::Fail("AppInstance not found!");
  auto info = newInstanceInfo();
  // The App instance's name identifies the runner, as CreateInstance reports it.
  info.provider_id = match.name;
  info.name = instance;
  info.status = match.status;
  return info;
}

base::Result<hostprotocol::InstanceList> tarnVeloProvider::ListInstances(
    const base::OperationContext& ctx, const std::string& pool_id) {
  base::log::Printf("Executing ListInstances for PoolID {}\n", pool_id);
  auto prefix = PoolNamePrefix(pool_id);
  if (!prefix) return base::Fail(prefix.error());
  PoolRunners runners(std::move(*prefix), newInstanceInfo());
  if (auto st = visitAppInstances(ctx, runners); !st) return base::Fail(st.error());
  return std::move(runners.list);
}

}  // namespace provider
