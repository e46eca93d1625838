// Values are copied byte for byte; booleans are "true" and "false".
#include "workload/runner_env.h"

#include "workload/extra_specs.h"

namespace workload {
namespace {

std::string Bool(bool v) { return v ? "true" : "false"; }

std::string JoinLabels(const std::vector<std::string>& labels) {
  std::string joined;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The comma goes before every label but the first: {"a", "b"} gives "a,b", and no labels give
    // an empty string.
    if (i) joined += ',';
    joined += labels[i];
  }
  return joined;
}

}  // namespace

std::vector<k8s::core::v1::EnvVar> GetRunnerEnvs(const GitHubScopeDetails& scope,
                                                 const hostprotocol::InstanceBootstrap& bootstrap,
                                                 std::string_view runner_token) {
  // GetPodSpec calls this only when the extra specs bring no pod, so here they supply just the
  // switches and the work directory.
  auto specs = DecodeRunnerExtraSpecs(bootstrap.extra_specs.text);
  // An empty runner_workdir counts as absent and gives the default directory.
  std::string workdir = specs.RunnerWorkDir.empty() ? "/runner/_work/" : specs.RunnerWorkDir;
  auto env = [](std::string name, std::string value) {
    return k8s::core::v1::EnvVar{.name = std::move(name), .value = std::move(value)};
  };
  // Both optional switches default to true: absent or null gives "true", and only an explicit
  // false gives "false". The names RUNNER_TOKEN and BEARER_TOKEN are matched by IsSecretVariable
  // in manifest.cpp, so a rename has to be made in both places.
  return {
      env("RUNNER_GITEA_INSTANCE", bootstrap.repo_url),
      env("RUNNER_GROUP", bootstrap.github_runner_group),
      env("RUNNER_NAME", bootstrap.name),
      env("RUNNER_LABELS", JoinLabels(bootstrap.labels)),
      env("RUNNER_NO_DEFAULT_LABELS", "true"),
      env("DISABLE_RUNNER_UPDATE", Bool(specs.DisableRunnerUpdate.value_or(true))),
      env("RUNNER_WORKDIR", workdir),
      env("GITHUB_URL", scope.ServerURL),
      env("RUNNER_EPHEMERAL", Bool(specs.RunnerEphemeral.value_or(true))),
      env("RUNNER_TOKEN", std::string(runner_token)),
      env("METADATA_URL", bootstrap.metadata_url),
      env("BEARER_TOKEN", bootstrap.instance_token),
      env("CALLBACK_URL", bootstrap.callback_url),
      env("JIT_CONFIG_ENABLED", Bool(bootstrap.jit_config_enabled)),
  };
}

}  // namespace workload
