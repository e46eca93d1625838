// Large inputs: a listing of 100,000 App instances, bootstrap records of
// 10 MB, a pool pod nested as deep as its schema goes, a 5 MB manifest.
// Each run must succeed, and the child's peak memory must stay in
// proportion to what it keeps of its input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "fixture.h"

namespace e2e {

using testing_support::ReadFile;
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kApp[] = "garm-0a1b2c3d-";

// A resource bound, not a timing one: forty bytes of memory for every byte
// of input, above what any run needs to start.
void ExpectMemoryInProportion(const RunResult& res, std::size_t input_bytes) {
  long bound_kib = kSanitizerFactor * (static_cast<long>(40 * input_bytes / 1024) + 64 * 1024);
  EXPECT_GT(res.max_rss_kib, 0);
  EXPECT_LT(res.max_rss_kib, bound_kib) << "input " << input_bytes << " bytes";
}

// A listing is decoded while it arrives and only the pool's runners are
// kept: a run costs its start and what it reports, held compactly (a few
// dozen bytes a runner) and written out piece by piece, never the listing
// nor the whole output text. Half a byte for every byte of output, above a
// start (about 15 MiB; some 95 MiB under AddressSanitizer).
void ExpectMemoryOfTheReportedRunners(const RunResult& res) {
  constexpr long kStartKiB = (kSanitizerFactor == 1 ? 20 : 110) * 1024;
  long bound_kib = kStartKiB + kSanitizerFactor * static_cast<long>(res.out.size() / 2 / 1024);
  EXPECT_GT(res.max_rss_kib, 0);
  EXPECT_LT(res.max_rss_kib, bound_kib) << "output " << res.out.size() << " bytes";
}

// A listed runner: provider_id is its App instance's name, name GARM's part of it.
std::string Info(const std::string& name, const std::string& status) {
  return std::string(R"({"provider_id":")") + kApp + name + R"(","name":")" + name +
         R"(","os_type":"linux","os_arch":"amd64","status":")" + status + R"("})";
}

std::string Numbered(const char* prefix, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%06d", prefix, i);
  return buf;
}

// A platform of its own on loopback that knows one login and answers every
// App-instance listing with the same long stream; other requests are only
// counted.
class ListingPlatform {
 public:
  explicit ListingPlatform(std::string listing) : listing_(std::move(listing)) {
    server_.Post("/api/v1/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"token":"tok-s3cret-listing"})", "application/json");
    });
    server_.Post("/api/v1/auth/ctrl/ShowAppInst",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   ++listings_;
                   if (req.get_header_value("Authorization") != "Bearer tok-s3cret-listing") {
                     res.status = 401;
                     return;
                   }
                   res.set_content(listing_, "application/json");
                 });
    server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++others_;
      res.status = 500;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
  }
  ~ListingPlatform() {
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int listings() const { return listings_; }
  int others() const { return others_; }

 private:
  std::string listing_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> listings_{0};
  std::atomic<int> others_{0};
};

class Size : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    measure_memory_ = true;
  }
};

// Every third belongs to another pool; every other one is still pending.
std::string ListedInstance(int i) {
  const char* pool = i % 3 == 2 ? "garm-99887766-" : kApp;
  return R"({"data":{"key":{"organization":"ci-org","name":")" + Numbered(pool, i) +
         R"(","cloudlet_key":{"organization":"cloudlet-op","name":"fra-1"}},)"
         R"("app_key":{"organization":"ci-org","name":")" +
         Numbered(pool, i) + R"(","version":"1"},"state":")" +
         (i % 2 == 0 ? "Ready" : "CreatePending") + R"("}})" + "\n";
}

TEST_F(Size, AListingOfAHundredThousandInstances) {
  constexpr int kCount = 100000;
  std::string listing;
  for (int i = 0; i < kCount; ++i) listing += ListedInstance(i);
  ListingPlatform platform(listing);
  WriteConfig(platform.URL());
  auto res = Run("ListInstances");
  ASSERT_EQ(res.exit_status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(platform.listings(), 1);

  std::string want = "[";
  for (int i = 0; i < kCount; ++i) {
    if (i % 3 == 2) continue;
    if (want.size() > 1) want += ",";
    want += Info(Numbered("", i), i % 2 == 0 ? "running" : "unknown");
  }
  want += "]";
  EXPECT_EQ(res.out.size(), want.size());
  EXPECT_TRUE(res.out == want) << res.out.substr(0, 400);
  ExpectMemoryOfTheReportedRunners(res);
}

// The runners of the listing have been handed on while it arrived; the
// error at its end still fails every command that reads it, before any
// output or deletion.
TEST_F(Size, AnErrorLineAfterTenThousandGoodLines) {
  std::string listing;
  for (int i = 0; i < 10000; ++i) listing += ListedInstance(i);
  listing += R"({"result":{"message":"listing aborted","code":500}})"
             "\r\n";
  ListingPlatform platform(listing);
  WriteConfig(platform.URL());
  const std::string api_error =
      R"(ShowAppInstances failed to parse response: API error: {"status_code":500,"code":"500",)"
      R"("messages":["listing aborted"]})";
  struct Case {
    std::string command, err;
  } cases[] = {
      {"ListInstances", "failed to list instances from provider: " + api_error},
      {"GetInstance", "failed to get instance from provider: " + api_error},
      {"DeleteInstance", "failed to delete instance from provider: " + api_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto res = Run(c.command, {{"GARM_INSTANCE_ID", "000042"}});
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "failed to run command: " + c.err + "\n");
  }
  EXPECT_EQ(platform.listings(), 3);
  EXPECT_EQ(platform.others(), 0);
}

// The bootstrap record as the fixture writes it, with one member replaced.
std::string BootstrapWith(const std::string& name, const std::string& member,
                          const std::string& value) {
  std::string text = BootstrapJSON(name, kPoolID);
  std::string key = "\"" + member + "\":";
  auto at = text.find(key);
  EXPECT_NE(at, std::string::npos) << member;
  auto end = text.find(member == "labels" ? "]" : "}", at);
  text.replace(at + key.size(), end + 1 - at - key.size(), value);
  return text;
}

TEST_F(Size, BootstrapRecordsOfTenMegabytes) {
  StartEmulator();
  constexpr std::size_t kTen = 10u << 20;
  std::string labels = "[";
  for (int i = 0; labels.size() < kTen; ++i) {
    labels += (i ? ",\"" : "\"") + Numbered("label-with-some-length-", i) + "\"";
  }
  labels += "]";
  std::string notes = R"({"runner_workdir":"/w/","notes":")" + std::string(kTen, 'n') + "\"}";
  struct Case {
    std::string name, bootstrap;
  } cases[] = {
      {"garm-labels", BootstrapWith("garm-labels", "labels", labels)},
      {"garm-specs", BootstrapWith("garm-specs", "extra_specs", notes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.bootstrap.size(), kTen);
    auto res = Run("CreateInstance", {}, c.bootstrap);
    ASSERT_EQ(res.exit_status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_THAT(res.out, HasSubstr(R"("name":"garm-0a1b2c3d-)" + c.name + R"(")"));
    ExpectMemoryInProportion(res, c.bootstrap.size());
  }
  // The extra specs were taken (the work directory) and logged whole.
  auto apps = State().regions["EU"].apps;
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_THAT(apps[1].DeploymentManifest, HasSubstr(R"({"name":"RUNNER_WORKDIR","value":"/w/"})"));
  EXPECT_THAT(ReadFile(log_path_), HasSubstr(" Executing CreateInstance with ExtraSpecs " + notes));
}

// Nested JSON for a raw member: depth arrays around one object.
std::string NestedRaw(int depth) {
  return std::string(depth, '[') + R"({"f:leaf":{}})" + std::string(depth, ']');
}

TEST_F(Size, APoolPodAsDeepAsItsSchemaGoes) {
  StartEmulator();
  const std::string selector =
      R"({"matchLabels":{"app":"x"},"matchExpressions":[{"key":"deep","operator":"In","values":["v1","v2"]}]})";
  const std::string node_terms =
      R"({"nodeSelectorTerms":[{"matchExpressions":[{"key":"zone","operator":"In","values":["a"]}],)"
      R"("matchFields":[{"key":"metadata.name","operator":"NotIn","values":["n1"]}]}]})";
  const std::string term = R"({"labelSelector":)" + selector + R"(,"namespaces":["ns"],)" +
                           R"("topologyKey":"kubernetes.io/hostname","namespaceSelector":)" +
                           selector + "}";
  const std::string probe =
      R"({"httpGet":{"path":"/healthz","port":"http","host":"h","scheme":"HTTP",)"
      R"("httpHeaders":[{"name":"X-Probe","value":"deep"}]},"initialDelaySeconds":1,)"
      R"("timeoutSeconds":2,"periodSeconds":3,"successThreshold":1,"failureThreshold":4,)"
      R"("terminationGracePeriodSeconds":5})";
  const std::string exec_probe = R"({"exec":{"command":["true"]},"periodSeconds":7})";
  const std::string grpc_probe = R"({"grpc":{"port":9090,"service":"health"}})";
  const std::string container =
      R"({"name":"runner","image":"ignored:1","livenessProbe":)" + probe + R"(,"readinessProbe":)" +
      exec_probe + R"(,"startupProbe":)" + grpc_probe +
      R"(,"lifecycle":{"postStart":{"tcpSocket":{"port":22}},"preStop":{"sleep":{"seconds":3}}},)"
      R"("env":[{"name":"FROM_FIELD","valueFrom":{"fieldRef":{"apiVersion":"v1","fieldPath":"metadata.name"}}}],)"
      R"("securityContext":{"capabilities":{"add":["NET_ADMIN"]},"seLinuxOptions":{"level":"s0"}}})";
  const std::string volumes =
      R"([{"name":"projected","projected":{"sources":[{"clusterTrustBundle":{"labelSelector":)" +
      selector +
      R"(,"path":"ca.pem"}},{"downwardAPI":{"items":[{"path":"cpu","resourceFieldRef":)"
      R"({"containerName":"runner","resource":"limits.cpu","divisor":"1m"}}]}}]}},)"
      R"({"name":"scratch","ephemeral":{"volumeClaimTemplate":{"metadata":{"managedFields":)"
      R"([{"manager":"m","fieldsType":"FieldsV1","fieldsV1":)" +
      NestedRaw(200) + R"(}]},"spec":{"accessModes":["ReadWriteOnce"],"selector":)" + selector +
      R"(,"resources":{"requests":{"storage":"1Gi"}}}}}}])";
  const std::string pod =
      R"({"containers":[)" + container +
      R"(],"affinity":{"nodeAffinity":{"requiredDuringSchedulingIgnoredDuringExecution":)" +
      node_terms +
      R"(},"podAntiAffinity":{"preferredDuringSchedulingIgnoredDuringExecution":[{"weight":10,"podAffinityTerm":)" +
      term + R"(}],"requiredDuringSchedulingIgnoredDuringExecution":[)" + term +
      R"(]}},"volumes":)" + volumes + "}";
  std::string bootstrap = BootstrapWith("garm-deep", "extra_specs", R"({"pod_spec":)" + pod + "}");
  auto res = Run("CreateInstance", {}, bootstrap);
  ASSERT_EQ(res.exit_status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  ExpectMemoryInProportion(res, bootstrap.size());

  auto apps = State().regions["EU"].apps;
  ASSERT_EQ(apps.size(), 1u);
  const std::string& manifest = apps[0].DeploymentManifest;
  // The deepest members arrive whole, in the model's member order.
  for (const std::string& part : {
           std::string(
               R"("matchExpressions":[{"key":"deep","operator":"In","values":["v1","v2"]}])"),
           std::string(
               R"("matchFields":[{"key":"metadata.name","operator":"NotIn","values":["n1"]}])"),
           std::string(R"("httpHeaders":[{"name":"X-Probe","value":"deep"}])"),
           std::string(R"("grpc":{"port":9090,"service":"health"})"),
           std::string(R"("preStop":{"sleep":{"seconds":3}})"),
           std::string(R"("divisor":"1m")"),
           std::string(R"("fieldsV1":)") + NestedRaw(200),
           std::string(R"("image":"ghcr.io/acme/runner:2")"),
       }) {
    EXPECT_THAT(manifest, HasSubstr(part));
  }
  // The selector is used six times.
  std::size_t uses = 0;
  for (auto at = manifest.find(R"("key":"deep")"); at != std::string::npos;
       at = manifest.find(R"("key":"deep")", at + 1)) {
    ++uses;
  }
  EXPECT_EQ(uses, 6u);
}

TEST_F(Size, NestingBeyondTheReadersBoundIsRefusedNotACrash) {
  WriteConfig("http://127.0.0.1:1");  // refused before anything is sent
  for (const std::string member : {"labels", "extra_specs"}) {
    SCOPED_TRACE(member);
    std::string bootstrap = BootstrapWith(
        "garm-nest", member,
        member == "labels" ? NestedRaw(100000) : R"({"x":)" + NestedRaw(100000) + "}");
    auto res = Run("CreateInstance", {}, bootstrap);
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err,
              R"(Error getting environment: "failed to get bootstrap params: failed to decode )"
              R"(instance params: invalid JSON: nested too deeply")");
  }
}

TEST_F(Size, AManifestOfFiveMegabytes) {
  StartEmulator();
  std::string containers;
  for (int c = 0; c < 50; ++c) {
    containers += std::string(c ? "," : "") + R"({"name":")" + Numbered("c", c) +
                  R"(","image":"busybox:1","env":[)";
    for (int e = 0; e < 1000; ++e) {
      containers += std::string(e ? "," : "") + R"({"name":")" + Numbered("VARIABLE_", e) +
                    R"(","value":")" + std::string(80, 'v') + "\"}";
    }
    containers += "]}";
  }
  std::string bootstrap = BootstrapWith("garm-wide", "extra_specs",
                                        R"({"pod_spec":{"containers":[)" + containers + "]}}");
  auto res = Run("CreateInstance", {}, bootstrap);
  ASSERT_EQ(res.exit_status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_THAT(res.out, StartsWith(R"({"provider_id":"garm-0a1b2c3d-garm-wide")"));
  ExpectMemoryInProportion(res, bootstrap.size());

  auto apps = State().regions["EU"].apps;
  ASSERT_EQ(apps.size(), 1u);
  const std::string& manifest = apps[0].DeploymentManifest;
  EXPECT_GT(manifest.size(), 5u << 20);
  EXPECT_THAT(manifest, HasSubstr(R"({"name":"c000049","image":"busybox:1","env":[)"));
  EXPECT_THAT(manifest,
              HasSubstr(R"({"name":"VARIABLE_000999","value":")" + std::string(80, 'v') + "\"}]"));
  EXPECT_THAT(manifest, EndsWith("}"));
}

}  // namespace
}  // namespace e2e
