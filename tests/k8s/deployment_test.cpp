// Writing a Deployment: declaration order, omit rules, nested records, map
// order and escapes, byte for byte.
#include <gtest/gtest.h>

#include "k8s/json.h"
#include "k8s/model.h"

namespace k8s {
namespace {

TEST(Deployment, EmptyShowsRequiredAndNestedMembers) {
  EXPECT_EQ(
      ToJson(apps::v1::Deployment{}).value(),
      R"({"metadata":{},"spec":{"selector":null,"template":{"metadata":{},"spec":{"containers":null}},)"
      R"("strategy":{}},"status":{}})");
}

TEST(Deployment, DefaultPodShape) {
  const std::string app = "garm-abc";
  auto requests = [] {
    return std::map<std::string, Quantity>{{"ephemeral-storage", Quantity::Parse("2Gi").value()}};
  };
  core::v1::VolumeMount socket{
      .name = "buildkitd", .mountPath = "/run/user/1000/buildkit", .subPath = "buildkitd.sock"};
  core::v1::Container runner{
      .name = "runner",
      .image = "runner:1",
      .env = {{.name = "GITHUB_URL", .value = "https://github.com"},
              {.name = "RUNNER_GROUP"},
              {.name = "RUNNER_LABELS", .value = "a<b>&c\xe2\x80\xa8"}},
      .resources = {.requests = requests()},
      .volumeMounts = {socket, {.name = "runner", .mountPath = "/runner"}},
      .imagePullPolicy = "Always",
  };
  core::v1::Container buildkitd{
      .name = "buildkitd",
      .image = "moby/buildkit:v0.25.1-rootless",
      .args = {"--allow-insecure-entitlement=network.host", "--oci-worker-no-process-sandbox"},
      .resources = {.requests = requests()},
      .volumeMounts = {socket},
      .readinessProbe =
          core::v1::Probe{.exec = core::v1::ExecAction{.command = {"buildctl", "debug", "workers"}},
                          .timeoutSeconds = 1,
                          .periodSeconds = 10,
                          .successThreshold = 1,
                          .failureThreshold = 3},
      .imagePullPolicy = "IfNotPresent",
  };
  apps::v1::Deployment deployment{
      .kind = "Deployment",
      .apiVersion = "apps/v1",
      .metadata = {.name = app, .labels = {{"app", app}}},
      .spec =
          {
              .replicas = 1,
              .selector = meta::v1::LabelSelector{.matchLabels = {{"app", app}}},
              .template_ =
                  {
                      .metadata = {.labels = {{"app", app}},
                                   .annotations =
                                       {{"container.apparmor.security.beta.kubernetes.io/buildkitd",
                                         "unconfined"}}},
                      .spec =
                          {
                              .volumes = {{.name = "buildkitd",
                                           .emptyDir = core::v1::EmptyDirVolumeSource{}},
                                          {.name = "runner",
                                           .emptyDir = core::v1::EmptyDirVolumeSource{}}},
                              .containers = {{runner, buildkitd}},
                              .restartPolicy = "Always",
                              .nodeSelector = {{"zone", "b"}, {"Zone", "c"}, {"arch", "amd64"}},
                          },
                  },
          },
  };
  EXPECT_EQ(
      ToJson(deployment).value(),
      R"({"kind":"Deployment","apiVersion":"apps/v1","metadata":{"name":"garm-abc","labels":{"app":"garm-abc"}},)"
      R"("spec":{"replicas":1,"selector":{"matchLabels":{"app":"garm-abc"}},"template":{"metadata":{)"
      R"("labels":{"app":"garm-abc"},)"
      R"("annotations":{"container.apparmor.security.beta.kubernetes.io/buildkitd":"unconfined"}},)"
      R"("spec":{"volumes":[{"name":"buildkitd","emptyDir":{}},{"name":"runner","emptyDir":{}}],)"
      R"("containers":[{"name":"runner","image":"runner:1","env":[{"name":"GITHUB_URL",)"
      R"("value":"https://github.com"},{"name":"RUNNER_GROUP"},)"
      R"({"name":"RUNNER_LABELS","value":"a\u003cb\u003e\u0026c\u2028"}],)"
      R"("resources":{"requests":{"ephemeral-storage":"2Gi"}},)"
      R"("volumeMounts":[{"name":"buildkitd","mountPath":"/run/user/1000/buildkit","subPath":"buildkitd.sock"},)"
      R"({"name":"runner","mountPath":"/runner"}],"imagePullPolicy":"Always"},)"
      R"({"name":"buildkitd","image":"moby/buildkit:v0.25.1-rootless",)"
      R"("args":["--allow-insecure-entitlement=network.host","--oci-worker-no-process-sandbox"],)"
      R"("resources":{"requests":{"ephemeral-storage":"2Gi"}},)"
      R"("volumeMounts":[{"name":"buildkitd","mountPath":"/run/user/1000/buildkit","subPath":"buildkitd.sock"}],)"
      R"("readinessProbe":{"exec":{"command":["buildctl","debug","workers"]},"timeoutSeconds":1,)"
      R"("periodSeconds":10,"successThreshold":1,"failureThreshold":3},"imagePullPolicy":"IfNotPresent"}],)"
      R"("restartPolicy":"Always","nodeSelector":{"Zone":"c","arch":"amd64","zone":"b"}}},"strategy":{}},)"
      R"("status":{}})");
}

TEST(Deployment, WriterErrorsComeBack) {
  apps::v1::Deployment deployment;
  deployment.status.conditions.push_back(
      {.type = "Progressing", .lastUpdateTime = Time::FromUnix(-70'000'000'000)});
  auto out = ToJson(deployment);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Text(), "Time.MarshalJSON: year outside of range [0,9999]");
}

}  // namespace
}  // namespace k8s
