// The Deployment manifest of a runner, byte for byte and as logged, the
// pool's pod spec, the extra specs and the runner's environment.
#include "workload/manifest.h"

#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/status_matchers.h"
#include "workload/extra_specs.h"
#include "workload/pod_spec.h"
#include "workload/runner_env.h"

namespace workload {
namespace {

hostprotocol::InstanceBootstrap Bootstrap() {
  hostprotocol::InstanceBootstrap b;
  b.name = "Runner-X";
  b.repo_url = "https://github.com/acme/widgets";
  b.callback_url = "https://garm.example/api/v1/callbacks?a=1&b=2";
  b.metadata_url = "https://garm.example/api/v1/metadata";
  b.instance_token = "instance-token-5ecret";
  b.extra_specs.text = "{}";
  b.image = "ghcr.io/acme/runner:2.1";
  b.labels = {"self-hosted", "linux"};
  b.pool_id = "0a1b2c3d4e5f";
  return b;
}

GitHubScopeDetails Scope() {
  return ExtractGitHubScopeDetails("https://github.com/acme/widgets").value();
}

constexpr std::string_view kAppName = "garm-0a1b2c3d-runner-x";

TEST(GetDeploymentManifest, DefaultDocumentByteForByte) {
  testing_support::LogCapture log;
  auto manifest = GetDeploymentManifest(kAppName, Scope(), Bootstrap(), "runner-token-5ecret");
  ASSERT_OK(manifest);
  const std::string want =
      R"({"kind":"Deployment","apiVersion":"apps/v1",)"
      R"("metadata":{"name":"garm-0a1b2c3d-runner-x","labels":{"app":"garm-0a1b2c3d-runner-x"}},)"
      R"("spec":{"replicas":1,"selector":{"matchLabels":{"app":"garm-0a1b2c3d-runner-x"}},)"
      R"("template":{"metadata":{"labels":{"app":"garm-0a1b2c3d-runner-x"},)"
      R"("annotations":{"container.apparmor.security.beta.kubernetes.io/buildkitd":"unconfined"}},)"
      R"("spec":{"volumes":[{"name":"buildkitd","emptyDir":{}},{"name":"runner","emptyDir":{}}],)"
      R"("containers":[{"name":"runner","image":"ghcr.io/acme/runner:2.1","env":[)"
      R"({"name":"RUNNER_GITEA_INSTANCE","value":"https://github.com/acme/widgets"},)"
      R"({"name":"RUNNER_GROUP"},)"
      R"({"name":"RUNNER_NAME","value":"Runner-X"},)"
      R"({"name":"RUNNER_LABELS","value":"self-hosted,linux"},)"
      R"({"name":"RUNNER_NO_DEFAULT_LABELS","value":"true"},)"
      R"({"name":"DISABLE_RUNNER_UPDATE","value":"true"},)"
      R"({"name":"RUNNER_WORKDIR","value":"/runner/_work/"},)"
      R"({"name":"GITHUB_URL","value":"https://github.com"},)"
      R"({"name":"RUNNER_EPHEMERAL","value":"true"},)"
      R"({"name":"RUNNER_TOKEN","value":"runner-token-5ecret"},)"
      R"({"name":"METADATA_URL","value":"https://garm.example/api/v1/metadata"},)"
      R"({"name":"BEARER_TOKEN","value":"instance-token-5ecret"},)"
      R"({"name":"CALLBACK_URL","value":"https://garm.example/api/v1/callbacks?a=1\u0026b=2"},)"
      R"({"name":"JIT_CONFIG_ENABLED","value":"false"}],)"
      R"("resources":{"requests":{"ephemeral-storage":"2Gi"}},)"
      R"("volumeMounts":[{"name":"buildkitd","mountPath":"/run/user/1000/buildkit","subPath":"buildkitd.sock"},)"
      R"({"name":"runner","mountPath":"/runner"}],"imagePullPolicy":"Always"},)"
      R"({"name":"buildkitd","image":"moby/buildkit:v0.25.1-rootless",)"
      R"("args":["--allow-insecure-entitlement=network.host","--oci-worker-no-process-sandbox"],)"
      R"("resources":{"requests":{"ephemeral-storage":"2Gi"}},)"
      R"("volumeMounts":[{"name":"buildkitd","mountPath":"/run/user/1000/buildkit","subPath":"buildkitd.sock"}],)"
      R"("readinessProbe":{"exec":{"command":["buildctl","debug","workers"]},"timeoutSeconds":1,)"
      R"("periodSeconds":10,"successThreshold":1,"failureThreshold":3},"imagePullPolicy":"IfNotPresent"}],)"
      R"("restartPolicy":"Always"}},"strategy":{}},"status":{}})";
  EXPECT_EQ(*manifest, want);
  EXPECT_EQ(GetDeploymentManifest(kAppName, Scope(), Bootstrap(), "runner-token-5ecret").value(),
            want);

  std::string logged = log.Text();
  EXPECT_EQ(logged.find("Overriding"), std::string::npos);
  EXPECT_NE(logged.find("Executing CreateInstance with PodSpec {"), std::string::npos);
  EXPECT_EQ(logged.find("instance-token-5ecret"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("runner-token-5ecret"), std::string::npos) << logged;
  EXPECT_NE(logged.find(R"({"name":"BEARER_TOKEN"})"), std::string::npos) << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2);  // one line per manifest
}

TEST(GetDeploymentManifest, EmptyBootstrapImageLeavesImageOut) {
  auto b = Bootstrap();
  b.image.clear();
  auto manifest = GetDeploymentManifest(kAppName, Scope(), b, "t").value();
  EXPECT_NE(manifest.find(R"("containers":[{"name":"runner","env":)"), std::string::npos);
}

TEST(GetDeploymentManifest, PoolPodSpecIsUsedAsWrittenWithTheBootstrapImage) {
  struct Case {
    std::string first_image, bootstrap_image, override_line;
  } cases[] = {
      {.first_image = "busybox:1",
       .bootstrap_image = "ghcr.io/acme/runner:2.1",
       .override_line =
           "Overriding PodSpec image busybox:1 with bootstrap image ghcr.io/acme/runner:2.1\n"},
      {.first_image = "ghcr.io/acme/runner:2.1", .bootstrap_image = "ghcr.io/acme/runner:2.1"},
      {.first_image = "busybox:1",
       .override_line = "Overriding PodSpec image busybox:1 with bootstrap image \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_image + " with bootstrap image " + c.bootstrap_image);
    testing_support::LogCapture log;
    auto b = Bootstrap();
    b.image = c.bootstrap_image;
    b.extra_specs.text = R"({"pod_spec":{"initContainers":[{"name":"init","image":"init:1",)"
                         R"("env":[{"name":"BEARER_TOKEN","value":"init-5ecret"}]}],)"
                         R"("containers":[{"name":"main","image":")" +
                         c.first_image +
                         R"(","env":[{"name":"BEARER_TOKEN","value":"pool-5ecret"}]},)"
                         R"({"name":"side","image":"side:2"}]}})";
    auto manifest = GetDeploymentManifest(kAppName, Scope(), b, "t");
    ASSERT_TRUE(manifest.has_value());
    std::string image_member =
        c.bootstrap_image.empty() ? "" : R"("image":")" + c.bootstrap_image + R"(",)";
    EXPECT_NE(
        manifest->find(R"("spec":{"initContainers":[{"name":"init","image":"init:1",)"
                       R"("env":[{"name":"BEARER_TOKEN","value":"init-5ecret"}],"resources":{}}],)"
                       R"("containers":[{"name":"main",)" +
                       image_member +
                       R"("env":[{"name":"BEARER_TOKEN","value":"pool-5ecret"}],"resources":{}},)"
                       R"({"name":"side","image":"side:2","resources":{}}]}})"),
        std::string::npos)
        << *manifest;
    // Nothing of the default pod is added to the pool's own.
    EXPECT_EQ(manifest->find("restartPolicy"), std::string::npos);
    EXPECT_EQ(manifest->find("RUNNER_NAME"), std::string::npos);
    // The annotation is there even without a buildkitd container.
    EXPECT_NE(manifest->find("container.apparmor.security.beta.kubernetes.io/buildkitd"),
              std::string::npos);
    std::string logged = log.Text();
    EXPECT_EQ(logged.find("Overriding") != std::string::npos, !c.override_line.empty()) << logged;
    if (!c.override_line.empty()) {
      EXPECT_NE(logged.find(c.override_line), std::string::npos) << logged;
    }
    // Neither the first container's token nor an init container's is logged.
    EXPECT_EQ(logged.find("pool-5ecret"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("init-5ecret"), std::string::npos) << logged;
    EXPECT_NE(logged.find(R"("initContainers":[{"name":"init","image":"init:1",)"
                          R"("env":[{"name":"BEARER_TOKEN"}])"),
              std::string::npos)
        << logged;
  }
}

TEST(GetDeploymentManifest, PodSpecWithoutContainersIsAnError) {
  for (std::string specs :
       {R"({"pod_spec":{"containers":[]}})", R"({"pod_spec":{"volumes":[]}})"}) {
    auto b = Bootstrap();
    b.extra_specs.text = specs;
    auto manifest = GetDeploymentManifest(kAppName, Scope(), b, "t");
    ASSERT_FALSE(manifest.has_value()) << specs;
    EXPECT_NE(manifest.error().Text().find("pod_spec has no containers"), std::string::npos);
  }
}

TEST(DecodeRunnerExtraSpecs, DefaultsAndTriStateSwitches) {
  struct Case {
    std::string json;
    std::string workdir;
    std::optional<bool> disable_update, ephemeral;
    bool pod;
  } cases[] = {
      {.json = ""},
      {.json = "{}"},
      {.json = "null"},
      {.json = "[1,2]"},
      {.json = R"({"runner_ephemeral": fals)"},
      {.json = R"({"runner_workdir":"/w","runner_ephemeral":false,"disable_runner_update":null})",
       .workdir = "/w",
       .ephemeral = false},
      {.json = R"({"runner_workdir":"","disable_runner_update":false})", .disable_update = false},
      {.json =
           R"({"RUNNER_EPHEMERAL":true,"runner_workdir":5,"pod_spec":{"containers":[{"name":"a"}]}})",
       .ephemeral = true,
       .pod = true},
      {.json = R"({"runner_ephemeral":"no","disable_runner_update":true})", .disable_update = true},
      {.json = R"({"pod_spec":"not a pod","runner_workdir":"/x"})", .workdir = "/x"},
  };
  for (const auto& c : cases) {
    auto specs = DecodeRunnerExtraSpecs(c.json);
    EXPECT_EQ(specs.RunnerWorkDir, c.workdir) << c.json;
    EXPECT_EQ(specs.DisableRunnerUpdate, c.disable_update) << c.json;
    EXPECT_EQ(specs.RunnerEphemeral, c.ephemeral) << c.json;
    EXPECT_EQ(specs.PodSpec.has_value(), c.pod) << c.json;
  }
}

TEST(DecodeRunnerExtraSpecs, WrongTypedPodSpecFieldKeepsTheRest) {
  auto specs = DecodeRunnerExtraSpecs(
      R"({"pod_spec":{"hostNetwork":"yes","unknownField":1,"containers":[{"name":"a","image":"i",)"
      R"("resources":{"requests":{"cpu":"0.5","memory":"bogus"}}}],"nodeSelector":{"disk":"ssd"}}})");
  ASSERT_TRUE(specs.PodSpec.has_value());
  EXPECT_FALSE(specs.PodSpec->hostNetwork);
  ASSERT_TRUE(specs.PodSpec->containers.has_value());
  EXPECT_EQ(specs.PodSpec->containers->at(0).image, "i");
  EXPECT_EQ(specs.PodSpec->nodeSelector.at("disk"), "ssd");
  EXPECT_EQ(specs.PodSpec->containers->at(0).resources.requests.at("cpu").String(), "500m");
}

std::map<std::string, std::string> EnvMap(const std::vector<k8s::core::v1::EnvVar>& env) {
  std::map<std::string, std::string> m;
  for (const auto& e : env) m[e.name] = e.value;
  return m;
}

TEST(GetRunnerEnvs, ValuesFollowTheBootstrapAndExtraSpecs) {
  auto b = Bootstrap();
  auto env = GetRunnerEnvs(Scope(), b, "zibor");
  ASSERT_EQ(env.size(), 14u);
  EXPECT_EQ(env[0].name, "RUNNER_GITEA_INSTANCE");
  EXPECT_EQ(env[13].name, "JIT_CONFIG_ENABLED");

  struct Case {
    std::string extra_specs;
    bool jit;
    std::vector<std::string> labels;
    std::map<std::string, std::string> want;
  } cases[] = {
      {.extra_specs =
           R"({"disable_runner_update":false,"runner_ephemeral":false,"runner_workdir":"/work"})",
       .jit = true,
       .want = {{"DISABLE_RUNNER_UPDATE", "false"},
                {"RUNNER_EPHEMERAL", "false"},
                {"RUNNER_WORKDIR", "/work"},
                {"JIT_CONFIG_ENABLED", "true"},
                {"RUNNER_LABELS", ""}}},
      {.extra_specs =
           R"({"disable_runner_update":null,"runner_ephemeral":null,"runner_workdir":""})",
       .labels = {"b", "a,c"},
       .want = {{"DISABLE_RUNNER_UPDATE", "true"},
                {"RUNNER_EPHEMERAL", "true"},
                {"RUNNER_WORKDIR", "/runner/_work/"},
                {"JIT_CONFIG_ENABLED", "false"},
                {"RUNNER_LABELS", "b,a,c"}}},
      {.extra_specs = "not json",
       .want = {{"DISABLE_RUNNER_UPDATE", "true"},
                {"RUNNER_EPHEMERAL", "true"},
                {"RUNNER_WORKDIR", "/runner/_work/"}}},
  };
  for (const auto& c : cases) {
    b.extra_specs.text = c.extra_specs;
    b.jit_config_enabled = c.jit;
    b.labels = c.labels;
    auto got = EnvMap(GetRunnerEnvs(Scope(), b, "zibor"));
    for (const auto& [name, value] : c.want)
      EXPECT_EQ(got.at(name), value) << c.extra_specs << " " << name;
    EXPECT_EQ(got.at("GITHUB_URL"), "https://github.com");
    EXPECT_EQ(got.at("RUNNER_GITEA_INSTANCE"), "https://github.com/acme/widgets");
    EXPECT_EQ(got.at("RUNNER_NAME"), "Runner-X");
    EXPECT_EQ(got.at("RUNNER_TOKEN"), "zibor");
    EXPECT_EQ(got.at("RUNNER_NO_DEFAULT_LABELS"), "true");
  }
}

}  // namespace
}  // namespace workload
