// The Deployment around the runner pod. The first container always runs the
// image that GARM chose; the pod is logged with its token values left out.
#include "workload/manifest.h"

#include "base/log.h"
#include "k8s/json.h"
#include "workload/pod_spec.h"

namespace workload {
namespace {

namespace v1 = k8s::core::v1;

// The part after the slash names the container that the annotation applies to, so it has to match
// the "buildkitd" container in GetPodSpec.
constexpr std::string_view kAppArmorAnnotation =
    "container.apparmor.security.beta.kubernetes.io/buildkitd";

// An exact, case-sensitive match on the two token variables that GetRunnerEnvs sets. A further
// token variable added there has to be added here too, or its value reaches the log.
bool IsSecretVariable(std::string_view name) {
  return name == "BEARER_TOKEN" || name == "RUNNER_TOKEN";
}

void HideSecrets(std::vector<v1::EnvVar>& env) {
  for (auto& var : env) {
    if (IsSecretVariable(var.name)) var.value.clear();
  }
}

// The pod on one line for the log, without the values of the token variables.
std::string PodLogText(const v1::PodSpec& pod) {
  // Clears values in a copy, because the caller still needs the real tokens for the manifest.
  v1::PodSpec shown = pod;
  if (shown.containers) {
    for (auto& c : *shown.containers) HideSecrets(c.env);
  }
  for (auto& c : shown.initContainers) HideSecrets(c.env);
  for (auto& c : shown.ephemeralContainers) HideSecrets(c.env);
  auto text = k8s::ToJson(shown);
  return text ? *text : "(unprintable: " + text.error().Text() + ")";
}

std::map<std::string, std::string> AppLabel(std::string_view app_name) {
  return {{"app", std::string(app_name)}};
}

}  // namespace

base::Result<std::string> GetDeploymentManifest(std::string_view app_name,
                                                const GitHubScopeDetails& scope,
                                                const hostprotocol::InstanceBootstrap& bootstrap,
                                                std::string_view runner_token) {
  v1::PodSpec pod = GetPodSpec(scope, bootstrap, runner_token);
  // Covers both a missing and an empty list, and must come before front(), which is undefined on
  // an empty vector. The default pod has two containers, so only a pool's own pod can fail here.
  if (!pod.containers || pod.containers->empty()) {
    return base::Fail(
        "the pool's pod_spec has no containers: the first container runs the runner image, so "
        "pod_spec.containers needs at least one entry");
  }
  auto& first = pod.containers->front();
  // The default pod already carries this image, so the override and its log line concern a pool's
  // own pod.
  if (first.image != bootstrap.image) {
    base::log::Printf("Overriding PodSpec image {} with bootstrap image {}\n", first.image,
                      bootstrap.image);
    first.image = bootstrap.image;
  }
  // Logged after the override, to show the final image, and before the pod is moved into the
  // Deployment.
  base::log::Printf("Executing CreateInstance with PodSpec {}\n", PodLogText(pod));

  // Kubernetes refuses a Deployment whose selector does not match its template's labels, so both
  // come from AppLabel.
  k8s::apps::v1::Deployment deployment{
      .kind = "Deployment",
      .apiVersion = "apps/v1",
      .metadata = {.name = std::string(app_name), .labels = AppLabel(app_name)},
      .spec = {.replicas = 1,
               .selector = k8s::meta::v1::LabelSelector{.matchLabels = AppLabel(app_name)},
               .template_ = {.metadata = {.labels = AppLabel(app_name),
                                          .annotations = {{std::string(kAppArmorAnnotation),
                                                           "unconfined"}}},
                             .spec = std::move(pod)}},
  };
  return k8s::ToJson(deployment);
}

}  // namespace workload
