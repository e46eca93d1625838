// CreateInstance: make sure the runner's App and App instance exist. Both
// are looked up first, so a repeated call creates nothing new.
#include "base/log.h"
#include "provider/extra_specs_log.h"
#include "provider/naming.h"
#include "provider/provider.h"
#include "workload/manifest.h"
#include "workload/scope.h"

namespace provider {
namespace {

namespace v2 = tarnvelo::v2;

// The two outbound rules every runner gets: all TCP ports, then all UDP.
std::vector<v2::SecurityRule> OpenOutboundRules() {
  std::vector<v2::SecurityRule> rules;
  for (const char* protocol : {"TCP", "UDP"}) {
    rules.push_back(v2::SecurityRule{
        .PortRangeMax = 65535, .PortRangeMin = 1, .Protocol = protocol, .RemoteCIDR = "0.0.0.0/0"});
  }
  return rules;
}

}  // namespace

base::Result<hostprotocol::InstanceInfo> tarnVeloProvider::CreateInstance(
    const base::OperationContext& ctx, const hostprotocol::InstanceBootstrap& bootstrap) {
  base::log::Printf("Executing CreateInstance with RepoURL {}\n", bootstrap.repo_url);
  // GARM's install template carries the instance token: its value is left
  // out, as the pod line leaves out BEARER_TOKEN.
  base::log::Printf("Executing CreateInstance with ExtraSpecs {}\n",
                    ExtraSpecsLogText(bootstrap.extra_specs.text, bootstrap.instance_token));

  // The name, the scope and the manifest are worked out before the first client call, so bootstrap
  // data that any of them rejects ends the run with nothing created.
  auto app_name = AppName(bootstrap.pool_id, bootstrap.name);
  if (!app_name) return base::Fail(app_name.error());
  auto scope = workload::ExtractGitHubScopeDetails(bootstrap.repo_url);
  if (!scope) return base::Fail(scope.error());
  // Built even when the App turns out to exist; it is then dropped, and the App found keeps the
  // manifest it has.
  auto manifest = workload::GetDeploymentManifest(*app_name, *scope, bootstrap, runner_token_);
  if (!manifest) return base::Fail(manifest.error());

  const auto& tv = cfg_.TarnVelo;
  v2::AppKey app_key{.Organization = tv.Organization, .Name = *app_name, .Version = "1"};
  if (auto app = client_.ShowApp(ctx, app_key, tv.Region); !app) {
    // Only "not found" leads on to creation. Any other error leaves open whether the App exists,
    // so it is returned instead of risking a second create.
    if (!base::Is(app.error(), v2::ErrResourceNotFound())) return base::Fail(app.error());
    v2::NewAppInput input{
        .Region = tv.Region,
        .App = {.Key = app_key,
                .Deployment = "kubernetes",
                .ImageType = "Docker",
                .ImagePath = bootstrap.image,
                .AllowServerless = true,
                .DefaultFlavor = {.Name = tv.DefaultFlavor},
                .ServerlessConfig = {.text = "{}"},
                .DeploymentGenerator = "kubernetes-basic",
                .DeploymentManifest = std::move(*manifest),
                .RequiredOutboundConnections = OpenOutboundRules()},
    };
    if (auto created = client_.CreateApp(ctx, input); !created) return base::Fail(created.error());
  }

  // The App's name serves for its instance as well, here joined with the configured cloudlet.
  v2::AppInstanceKey instance_key{
      .Organization = tv.Organization,
      .Name = *app_name,
      .CloudletKey = {.Organization = tv.CloudletKey.Organization, .Name = tv.CloudletKey.Name}};
  // The App has to be settled first, because the new instance refers to it through app_key. If an
  // earlier run created the App and then failed here, a repeated call finds the App and creates
  // just the instance.
  if (auto inst = client_.ShowAppInstance(ctx, instance_key, tv.Region); !inst) {
    if (!base::Is(inst.error(), v2::ErrResourceNotFound())) return base::Fail(inst.error());
    v2::NewAppInstanceInput input{
        .Region = tv.Region,
        .AppInst = {.Key = instance_key, .AppKey = app_key, .Flavor = {.Name = tv.DefaultFlavor}},
    };
    if (auto created = client_.CreateAppInstance(ctx, input); !created) {
      return base::Fail(created.error());
    }
  }

  // Reached alike for an instance that was found and one just created, so a repeated call returns
  // the same name, id and status. Both provider_id and name carry the derived app_name, not
  // bootstrap.name.
  auto info = newInstanceInfo();
  info.provider_id = *app_name;
  info.name = *app_name;
  info.status = "running";
  return info;
}

}  // namespace provider
