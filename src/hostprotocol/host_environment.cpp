// Running GARM's command on the provider and turning the result into the
// text GARM reads from standard output.
#include "hostprotocol/host_environment.h"

#include "json/codec.h"

namespace hostprotocol {
namespace {

template <class T>
base::Result<std::string> ToJson(const T& value) {
  auto text = json::Marshal(value);
  if (!text) return base::Fail(base::Wrapf("failed to marshal response: %w", text.error()));
  return text;
}

base::Result<std::string> Empty(const base::Status& st, std::string_view words) {
  if (!st) return base::Fail(base::Wrapf(words, st.error()));
  return std::string();
}

}  // namespace

base::Result<CommandOutput> HostEnvironment::DispatchCommand(const base::OperationContext& ctx,
                                                             InstanceProvider& provider) const {
  // Interface v0.1.1 adds pool validation, the JSON schemas and the version
  // query to the eight operations; this provider has only the eight. GARM
  // takes the version from its provider entry, so the text names that
  // setting.
  if (!InterfaceVersion.empty() && InterfaceVersion != "v0.1.0") {
    return base::Fail("provider does not implement the provider interface of version " +
                      InterfaceVersion +
                      "; set interface_version = \"v0.1.0\" under [provider.external] in "
                      "GARM's configuration");
  }

  if (Command == "CreateInstance") {
    auto info = provider.CreateInstance(ctx, BootstrapParams);
    if (!info)
      return base::Fail(base::Wrapf("failed to create instance in provider: %w", info.error()));
    return ToJson(*info);
  }
  if (Command == "DeleteInstance") {
    return Empty(provider.DeleteInstance(ctx, InstanceID),
                 "failed to delete instance from provider: %w");
  }
  if (Command == "GetInstance") {
    auto info = provider.GetInstance(ctx, InstanceID);
    if (!info)
      return base::Fail(base::Wrapf("failed to get instance from provider: %w", info.error()));
    return ToJson(*info);
  }
  if (Command == "ListInstances") {
    auto list = provider.ListInstances(ctx, PoolID);
    if (!list)
      return base::Fail(base::Wrapf("failed to list instances from provider: %w", list.error()));
    return CommandOutput(std::move(*list));
  }
  if (Command == "RemoveAllInstances") {
    return Empty(provider.RemoveAllInstances(ctx), "failed to destroy environment: %w");
  }
  if (Command == "StopInstance") {
    // GARM stops runners for good; there is no graceful stop to ask for.
    return Empty(provider.Stop(ctx, InstanceID, true), "failed to stop instance: %w");
  }
  if (Command == "StartInstance") {
    return Empty(provider.Start(ctx, InstanceID), "failed to start instance: %w");
  }
  if (Command == "GetVersion") return provider.GetVersion(ctx);
  return base::Fail("invalid command: " + Command);
}

}  // namespace hostprotocol
