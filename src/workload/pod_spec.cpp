// Both containers of the default pod mount the same sub-path of one volume
// at BuildKit's socket directory, so the runner sees the daemon's socket.
#include "workload/pod_spec.h"

#include "workload/extra_specs.h"
#include "workload/runner_env.h"

namespace workload {
namespace {

namespace v1 = k8s::core::v1;

// Applied to each default container, so the pod requests 4Gi in total. The quantity is parsed
// once, on the first call.
std::map<std::string, k8s::Quantity> StorageRequests() {
  static const k8s::Quantity two_gi = k8s::Quantity::Parse("2Gi").value();
  return {{"ephemeral-storage", two_gi}};
}

// The name has to match the "buildkitd" volume declared in GetPodSpec.
v1::VolumeMount BuildkitSocketMount() {
  return {.name = "buildkitd", .mountPath = "/run/user/1000/buildkit", .subPath = "buildkitd.sock"};
}

}  // namespace

v1::PodSpec GetPodSpec(const GitHubScopeDetails& scope,
                       const hostprotocol::InstanceBootstrap& bootstrap,
                       std::string_view runner_token) {
  auto specs = DecodeRunnerExtraSpecs(bootstrap.extra_specs.text);
  // The pool's pod replaces the default whole: no environment, mounts or probe are merged into it.
  // GetDeploymentManifest later sets its first container's image.
  if (specs.PodSpec) return std::move(*specs.PodSpec);

  v1::Container runner{
      .name = "runner",
      .image = bootstrap.image,
      .env = GetRunnerEnvs(scope, bootstrap, runner_token),
      .resources = {.requests = StorageRequests()},
      .volumeMounts = {BuildkitSocketMount(), {.name = "runner", .mountPath = "/runner"}},
      .imagePullPolicy = "Always",
  };
  // The probe asks the daemon for its workers every 10 seconds; 3 failures in a row, about 30
  // seconds, mark the container as not ready.
  v1::Container buildkitd{
      .name = "buildkitd",
      .image = std::string(kBuildkitImage),
      .args = {"--allow-insecure-entitlement=network.host", "--oci-worker-no-process-sandbox"},
      .resources = {.requests = StorageRequests()},
      .volumeMounts = {BuildkitSocketMount()},
      .readinessProbe =
          v1::Probe{.exec = v1::ExecAction{.command = {"buildctl", "debug", "workers"}},
                    .timeoutSeconds = 1,
                    .periodSeconds = 10,
                    .successThreshold = 1,
                    .failureThreshold = 3},
      .imagePullPolicy = "IfNotPresent",
  };
  // The runner has to stay first, because GetDeploymentManifest puts the bootstrap image into the
  // first container. "Always" is the only restart policy that a Deployment accepts.
  return v1::PodSpec{
      .volumes = {{.name = "buildkitd", .emptyDir = v1::EmptyDirVolumeSource{}},
                  {.name = "runner", .emptyDir = v1::EmptyDirVolumeSource{}}},
      .containers = std::vector<v1::Container>{std::move(runner), std::move(buildkitd)},
      .restartPolicy = "Always",
  };
}

}  // namespace workload
