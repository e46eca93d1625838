// Building the Deployment manifest: the default pod, and a large pool pod
// of 50 containers with 30 environment entries, probes and resources each.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <string>

#include "base/log.h"
#include "workload/manifest.h"

namespace {

// Times the building of a Deployment manifest from a bootstrap record, once with empty extra specs
// and once with a generated pod of 50 containers. Both benchmarks prepare their input before the
// timed loop and hand it to one runner, which sends the log to /dev/null for the duration and
// reports the size of the manifest beside the time.
hostprotocol::InstanceBootstrap Bootstrap(std::string extra_specs) {
  hostprotocol::InstanceBootstrap b;
  b.name = "garm-Bench0001";
  b.repo_url = "https://github.com/acme/widgets";
  b.callback_url = "https://garm.example/api/v1/callbacks";
  b.metadata_url = "https://garm.example/api/v1/metadata";
  b.instance_token = "eyJhbGciOiJIUzI1NiJ9.bench.token";
  b.extra_specs.text = std::move(extra_specs);
  b.image = "ghcr.io/acme/actions-runner:2.321.0";
  b.labels = {"self-hosted", "linux", "x64"};
  b.pool_id = "a3f9c2d1-6b7e-4f10-8c2d-4e5f6a7b8c9d";
  return b;
}

// Joins the JSON by hand, with a comma before every item but the first, since JSON allows no
// trailing comma.
std::string LargePodSpec() {
  std::string containers;
  for (int c = 0; c < 50; ++c) {
    if (c) containers += ',';
    std::string env;
    for (int e = 0; e < 30; ++e) {
      if (e) env += ',';
      // With e below 30, c * 100 + e differs for every entry of the pod: container 3, entry 7 gets
      // "value-307".
      env += R"({"name":"VAR_)" + std::to_string(e) + R"(","value":"value-)" +
             std::to_string(c * 100 + e) + R"("})";
    }
    containers +=
        R"({"name":"c)" + std::to_string(c) + R"(","image":"registry.example/app:)" +
        std::to_string(c) + R"(","env":[)" + env +
        R"(],"resources":{"requests":{"cpu":"0.25","memory":"256Mi"},"limits":{"cpu":"1","memory":"1024Mi"}},)"
        R"("livenessProbe":{"httpGet":{"path":"/healthz","port":8080},"periodSeconds":10},)"
        R"("readinessProbe":{"httpGet":{"path":"/ready","port":"http"},"initialDelaySeconds":5},)"
        R"("ports":[{"name":"http","containerPort":8080}]})";
  }
  return R"({"pod_spec":{"containers":[)" + containers + R"(],"restartPolicy":"Always"}})";
}

void Run(benchmark::State& state, const hostprotocol::InstanceBootstrap& bootstrap) {
  // The scope is worked out once here, so parsing the repository URL is not part of the time
  // measured.
  auto scope = workload::ExtractGitHubScopeDetails(bootstrap.repo_url).value();
  // The manifest builder logs the pod; keep that out of the figures' output.
  base::log::SetOutput(open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto manifest =
        workload::GetDeploymentManifest("garm-a3f9c2d1-garm-bench0001", scope, bootstrap, "zibor");
    // The input is the same in every round, so the size kept from the last one stands for all.
    bytes = manifest->size();
    benchmark::DoNotOptimize(manifest);
  }
  base::log::SetOutput(-1);
  state.counters["manifest_bytes"] = static_cast<double>(bytes);
}

void BM_DefaultManifest(benchmark::State& state) { Run(state, Bootstrap("{}")); }
void BM_LargePoolManifest(benchmark::State& state) { Run(state, Bootstrap(LargePodSpec())); }

BENCHMARK(BM_DefaultManifest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargePoolManifest)->Unit(benchmark::kMicrosecond);

}  // namespace
