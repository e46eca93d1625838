// Writing a Deployment: declaration order, omit rules, nested records, map
// order and escapes, byte for byte.
#include <gtest/gtest.h>

#include "k8s/json.h"
#include "k8s/model.h"

namespace k8s {
namespace {

// The default record shows which members survive with nothing set. kind and apiVersion are empty
// strings and vanish, while struct members such as metadata, strategy and status are still written
// as {}. The selector and the container list are optionals without an omit rule, so unset they
// read null; a container list that is set but empty would read [] instead.
TEST(Deployment, EmptyShowsRequiredAndNestedMembers) {
  EXPECT_EQ(
      ToJson(apps::v1::Deployment{}).value(),
      R"({"metadata":{},"spec":{"selector":null,"template":{"metadata":{},"spec":{"containers":null}},)"
      R"("strategy":{}},"status":{}})");
}

// A web server and its metrics sidecar: nested records, optional records
// written as {}, empty values left out, escapes, quantities and sorted maps.
TEST(Deployment, APodOfTwoContainers) {
  // One value serves as the name, the label, the selector and the template label.
  const std::string app = "web";
  // Both containers mount this record. It sets subPath, which the html mount below leaves empty,
  // so the expected text shows the member once written and once left out.
  core::v1::VolumeMount cache{.name = "cache", .mountPath = "/var/cache/nginx", .subPath = "nginx"};
  core::v1::Container server{
      .name = "server",
      .image = "nginx:1.27",
      .env = {{.name = "MODE", .value = "production"},
              {.name = "EMPTY"},
              {.name = "GREETING", .value = "a<b>&c\xe2\x80\xa8"}},
      .resources = {.requests = {{"memory", Quantity::Parse("64Mi").value()}}},
      .volumeMounts = {cache, {.name = "html", .mountPath = "/usr/share/nginx/html"}},
      .imagePullPolicy = "IfNotPresent",
  };
  // The probe sets only its exec action, so no httpGet member may appear in the output.
  core::v1::Container metrics{
      .name = "metrics",
      .image = "nginx-exporter:1.3",
      .args = {"--nginx.scrape-uri=http://localhost/status", "--web.listen-address=:9113"},
      .resources = {.requests = {{"cpu", Quantity::Parse("10m").value()}}},
      .volumeMounts = {cache},
      .readinessProbe =
          core::v1::Probe{.exec = core::v1::ExecAction{.command = {"wget", "-q", "localhost:9113"}},
                          .timeoutSeconds = 2,
                          .periodSeconds = 15,
                          .successThreshold = 1,
                          .failureThreshold = 5},
      .imagePullPolicy = "Always",
  };
  // Designated initializers must follow declaration order, so the order here is also the order of
  // the expected text. template_ carries an underscore because template is a keyword; its JSON
  // name has none. Each emptyDir is an optional that holds an empty record, which is written as {}
  // and not dropped. The double braces of containers build the optional first and the list inside
  // it.
  apps::v1::Deployment deployment{
      .kind = "Deployment",
      .apiVersion = "apps/v1",
      .metadata = {.name = app, .labels = {{"app", app}}},
      .spec =
          {
              .replicas = 2,
              .selector = meta::v1::LabelSelector{.matchLabels = {{"app", app}}},
              .template_ =
                  {
                      .metadata = {.labels = {{"app", app}},
                                   .annotations = {{"example.com/owner", "web-team"}}},
                      .spec =
                          {
                              .volumes =
                                  {{.name = "cache", .emptyDir = core::v1::EmptyDirVolumeSource{}},
                                   {.name = "html", .emptyDir = core::v1::EmptyDirVolumeSource{}}},
                              .containers = {{server, metrics}},
                              .restartPolicy = "Always",
                              .nodeSelector = {{"zone", "b"}, {"Zone", "c"}, {"arch", "amd64"}},
                          },
                  },
          },
  };
  // Map keys are sorted by byte value, so nodeSelector, given as zone, Zone, arch, is written as
  // Zone, arch, zone: upper case comes before lower case in ASCII. strategy and status were never
  // set and still appear as {}.
  EXPECT_EQ(
      ToJson(deployment).value(),
      R"({"kind":"Deployment","apiVersion":"apps/v1","metadata":{"name":"web","labels":{"app":"web"}},)"
      R"("spec":{"replicas":2,"selector":{"matchLabels":{"app":"web"}},"template":{"metadata":{)"
      R"("labels":{"app":"web"},"annotations":{"example.com/owner":"web-team"}},)"
      R"("spec":{"volumes":[{"name":"cache","emptyDir":{}},{"name":"html","emptyDir":{}}],)"
      R"("containers":[{"name":"server","image":"nginx:1.27","env":[{"name":"MODE",)"
      R"("value":"production"},{"name":"EMPTY"},)"
      R"({"name":"GREETING","value":"a\u003cb\u003e\u0026c\u2028"}],)"
      R"("resources":{"requests":{"memory":"64Mi"}},)"
      R"("volumeMounts":[{"name":"cache","mountPath":"/var/cache/nginx","subPath":"nginx"},)"
      R"({"name":"html","mountPath":"/usr/share/nginx/html"}],"imagePullPolicy":"IfNotPresent"},)"
      R"({"name":"metrics","image":"nginx-exporter:1.3",)"
      R"("args":["--nginx.scrape-uri=http://localhost/status","--web.listen-address=:9113"],)"
      R"("resources":{"requests":{"cpu":"10m"}},)"
      R"("volumeMounts":[{"name":"cache","mountPath":"/var/cache/nginx","subPath":"nginx"}],)"
      R"("readinessProbe":{"exec":{"command":["wget","-q","localhost:9113"]},"timeoutSeconds":2,)"
      R"("periodSeconds":15,"successThreshold":1,"failureThreshold":5},"imagePullPolicy":"Always"}],)"
      R"("restartPolicy":"Always","nodeSelector":{"Zone":"c","arch":"amd64","zone":"b"}}},"strategy":{}},)"
      R"("status":{}})");
}

// An error raised deep inside a nested list has to reach the caller of ToJson in place of a
// partial text.
TEST(Deployment, WriterErrorsComeBack) {
  apps::v1::Deployment deployment;
  // Seventy billion seconds are about 2218 years, so this time lies before year 0 and has no
  // four-digit year to be written with.
  deployment.status.conditions.push_back(
      {.type = "Progressing", .lastUpdateTime = Time::FromUnix(-70'000'000'000)});
  auto out = ToJson(deployment);
  // Stops the test here on an unexpected success, since the next line reads the error.
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Text(), "Time.MarshalJSON: year outside of range [0,9999]");
}

}  // namespace
}  // namespace k8s
