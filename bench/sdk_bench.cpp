// Decoding large streamed answers: a ShowAppInst answer and a ShowApp
// answer of 100,000 records each, given as JSON lines, whole and (the
// listing) in pieces as it arrives. Reports MB/s and the peak resident
// memory of the process while decoding.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <fstream>
#include <string>

#include "json/codec.h"
#include "tarnvelo/v2/client.h"
#include "tarnvelo/v2/internal/stream.h"

namespace {

using namespace tarnvelo::v2;

// Measures how fast answers of 100,000 records are decoded and how much memory that takes. Each
// benchmark builds its text once from generated JSON lines, resets the kernel's high-water mark,
// then decodes in the timed loop. The two whole-answer benchmarks share one runner that takes the
// decoding as a callable; the streamed one feeds the listing in pieces to a decoder that hands
// records to a visitor. A round that fails or yields another count than kRecords ends in an error.
// The reset must follow the building of the text, as the peak is read only at the end.
constexpr int kRecords = 100'000;

// VmHWM of this process in bytes.
double PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The six characters of "VmHWM:" are cut off, and stod skips the blanks and stops at the unit:
    // "VmHWM:   2048 kB" gives 2048 * 1024 = 2097152.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024.0;
  }
  return 0;
}

// Starts a new high-water mark from what is resident now.
void ResetPeak() {
  // Freed heap pages go back to the kernel first, or what an earlier benchmark left behind would
  // count in the new mark.
  malloc_trim(0);
  // Writing 5 makes the kernel set VmHWM to the current resident size; the temporary stream
  // flushes and closes at the end of the statement.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A ShowAppInst data line as the platform sends it: the record's members
// and a few that this client does not keep (skipped while decoding).
std::string InstanceLine(int i) {
  std::string name = fmt::format("garm-3f2a9c1d-runner-{:06d}", i);
  AppInstance inst{
      .Key = {.Organization = "acme",
              .Name = name,
              .CloudletKey = {.Organization = "tarnvelo", .Name = "fra-edge-1"}},
      .AppKey = {.Organization = "acme", .Name = name, .Version = "1.0"},
      .CloudletLoc = {.Latitude = 50.110924, .Longitude = 8.682127},
      .Flavor = {.Name = "EU.small"},
      .State = "Ready",
      .IngressURL = fmt::format("https://{}.fra-edge-1.tarnvelo.net", name),
      .UniqueID = fmt::format("acme-{}-fra-edge-1", name),
      .CreatedAt = "2025-11-04T09:12:33Z",
      .UpdatedAt = "2025-11-04T09:14:02Z",
      .PowerState = "PowerOn",
  };
  std::string line = json::Marshal(Response<AppInstance>{.Data = inst}).value();
  line.resize(line.size() - 2);  // reopen the record for the members below
  line += R"(,"health_check":"Ok","revision":"2","dedicated_ip":false}})";
  return line;
}

// Builds a pod manifest with 14 environment entries. In the format text {0} is the name, used four
// times, {1} is the entry list, and doubled braces come out as single ones.
std::string Manifest(const std::string& name) {
  std::string env;
  const char* vars[] = {"RUNNER_NAME",   "RUNNER_ORG",       "RUNNER_REPO",    "RUNNER_GROUP",
                        "RUNNER_LABELS", "RUNNER_EPHEMERAL", "METADATA_URL",   "CALLBACK_URL",
                        "BEARER_TOKEN",  "GITHUB_URL",       "RUNNER_WORKDIR", "RUNNER_TOKEN_URL",
                        "POOL_ID",       "RUNNER_OS"};
  for (const char* v : vars) {
    if (!env.empty()) env += ',';
    env += fmt::format(R"({{"name":"{}","value":"value-of-{}-for-{}"}})", v, v, name);
  }
  return fmt::format(
      R"({{"kind":"Deployment","apiVersion":"apps/v1","metadata":{{"name":"{0}","labels":{{"app":"{0}"}}}},)"
      R"("spec":{{"replicas":1,"selector":{{"matchLabels":{{"app":"{0}"}}}},"template":{{"metadata":)"
      R"({{"labels":{{"app":"{0}"}},"annotations":{{"container.apparmor.security.beta.kubernetes.io/buildkitd":"unconfined"}}}},)"
      R"("spec":{{"volumes":[{{"name":"buildkitd","emptyDir":{{}}}},{{"name":"runner","emptyDir":{{}}}}],)"
      R"("containers":[{{"name":"runner","image":"ghcr.io/acme/garm-runner:2.330.0","env":[{1}],)"
      R"("resources":{{"requests":{{"ephemeral-storage":"2Gi"}}}},"volumeMounts":[{{"name":"buildkitd",)"
      R"("mountPath":"/run/user/1000/buildkit","subPath":"buildkitd.sock"}},{{"name":"runner","mountPath":"/runner"}}],)"
      R"("imagePullPolicy":"Always"}},{{"name":"buildkitd","image":"moby/buildkit:v0.25.1-rootless",)"
      R"("args":["--allow-insecure-entitlement=network.host","--oci-worker-no-process-sandbox"],)"
      R"("resources":{{"requests":{{"ephemeral-storage":"2Gi"}}}},"volumeMounts":[{{"name":"buildkitd",)"
      R"("mountPath":"/run/user/1000/buildkit","subPath":"buildkitd.sock"}}],"readinessProbe":{{"exec":)"
      R"({{"command":["buildctl","debug","workers"]}},"timeoutSeconds":1,"periodSeconds":10,"successThreshold":1,)"
      R"("failureThreshold":3}},"imagePullPolicy":"IfNotPresent"}}],"restartPolicy":"Always"}}}}}}}})",
      name, env);
}

// The index is padded to six digits, so 42 gives "runner-000042" and each index below kRecords
// gives a name of the same length.
App MakeApp(int i) {
  std::string name = fmt::format("garm-3f2a9c1d-runner-{:06d}", i);
  return App{
      .Key = {.Organization = "acme-platform-team", .Name = name, .Version = "1.0.0"},
      .Deployment = "kubernetes",
      .ImageType = "Docker",
      .ImagePath = "ghcr.io/acme/garm-runner:2.330.0",
      .AccessPorts = "tcp:8080",
      .DefaultFlavor = {.Name = "EU.small.4cpu.8gb"},
      .DeploymentManifest = Manifest(name),
      .RequiredOutboundConnections = std::vector<SecurityRule>{{.PortRangeMax = 443,
                                                                .PortRangeMin = 443,
                                                                .Protocol = "TCP",
                                                                .RemoteCIDR = "0.0.0.0/0"},
                                                               {.PortRangeMax = 53,
                                                                .PortRangeMin = 53,
                                                                .Protocol = "UDP",
                                                                .RemoteCIDR = "0.0.0.0/0"}},
      .GlobalID = fmt::format("acme-platform-team/{}/1.0.0", name),
      .CreatedAt = "2025-11-04T09:12:30.004417Z",
      .UpdatedAt = "2025-11-04T09:12:30.004417Z",
  };
}

// One line per record, as the platform streams them.
template <class Line>
std::string Lines(Line line) {
  std::string body;
  for (int i = 0; i < kRecords; ++i) {
    body += line(i);
    // The last record gets its line feed too, so the text ends on a complete line.
    body += '\n';
  }
  return body;
}

std::string AppLine(int i) { return json::Marshal(Response<App>{.Data = MakeApp(i)}).value(); }

// Built on the first call and kept, so that later decodes do not pay for its construction again.
const Client& TheClient() {
  static const Client c = NewClientWithCredentials("https://api.example", "u", "p");
  return c;
}

template <class Decode>
void Run(benchmark::State& state, const http::Response& resp, Decode decode) {
  ResetPeak();
  double base = PeakResidentBytes();
  for (auto _ : state) {
    auto records = decode(resp);
    if (!records || records->size() != kRecords) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(records->data());
  }
  double peak = PeakResidentBytes();
  double body = static_cast<double>(resp.Body.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(resp.Body.size()));
  state.counters["body_MB"] = body / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_per_body"] = peak / body;
  state.counters["decode_extra_MB"] = (peak - base) / 1e6;
}

void BM_ShowAppInstAnswer(benchmark::State& state) {
  static const http::Response resp{.StatusCode = 200, .Body = Lines(InstanceLine)};
  Run(state, resp, [](const auto& r) { return TheClient().parseStreamingAppInstanceResponse(r); });
}
BENCHMARK(BM_ShowAppInstAnswer)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);

// Counts the pool's ready runners of a listing; with a filter, it has only
// what it reads stored, as the provider's lookups do.
class Runners final : public AppInstanceVisitor {
 public:
  explicit Runners(const json::MemberFilter* filter = nullptr) : filter_(filter) {}
  void Reset() override { ready = seen = 0; }
  void Visit(const AppInstance& inst) override {
    ++seen;
    ready += inst.State == "Ready" && inst.Key.Name.starts_with("garm-3f2a9c1d-");
  }
  const json::MemberFilter* Reads() const override { return filter_; }
  long ready = 0, seen = 0;

 private:
  const json::MemberFilter* filter_;
};

// The same answer streamed as the provider's ListInstances reads it: in
// pieces of libcurl's read size (or of one TLS record, as an HTTPS answer
// arrives), each record seen once and only its name and state looked at.
void StreamInstances(benchmark::State& state, Runners& runners) {
  static const std::string body = Lines(InstanceLine);
  const auto piece = static_cast<std::size_t>(state.range(0));
  ResetPeak();
  for (auto _ : state) {
    internal::StreamDecoder<AppInstance> decoder(runners, http::HTTPClient{}.BufferSize);
    http::Response resp{.StatusCode = 200};
    decoder.Begin(resp);
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (!decoder.Write(std::string_view(body).substr(at, piece))) break;
    }
    if (!decoder.Finish(resp) || runners.seen != kRecords) {
      state.SkipWithError("decoding failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
  state.counters["peak_MB"] = PeakResidentBytes() / 1e6;
}

void BM_ShowAppInstStreamed(benchmark::State& state) {
  Runners runners;
  StreamInstances(state, runners);
}
BENCHMARK(BM_ShowAppInstStreamed)
    ->Arg(static_cast<std::int64_t>(http::HTTPClient{}.BufferSize))
    ->Arg(16 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->Repetitions(5);

// The same with the record's name and state alone stored (the members
// that ListInstances' lookups keep); the others are only checked.
void BM_ShowAppInstStreamedFiltered(benchmark::State& state) {
  static const json::MemberFilter filter =
      json::MemberFilter().Keep<AppInstance>("key").Keep<AppInstance>("state").Keep<AppInstanceKey>(
          "name");
  Runners runners(&filter);
  StreamInstances(state, runners);
}
BENCHMARK(BM_ShowAppInstStreamedFiltered)
    ->Arg(static_cast<std::int64_t>(http::HTTPClient{}.BufferSize))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->Repetitions(5);

void BM_ShowAppAnswer(benchmark::State& state) {
  static const http::Response resp{.StatusCode = 200, .Body = Lines(AppLine)};
  Run(state, resp, [](const auto& r) { return TheClient().parseStreamingResponse(r); });
}
BENCHMARK(BM_ShowAppAnswer)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);

}  // namespace
