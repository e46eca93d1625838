// A pool's extra specs, as the bootstrap record carries them, through to the
// Deployment manifest. The manifest must be JSON that the object model reads
// back to the same text, run the bootstrap image first, and the log must not
// show the tokens of the default pod.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/log.h"
#include "fuzz_check.h"
#include "hostprotocol/bootstrap.h"
#include "k8s/json.h"
#include "workload/extra_specs.h"
#include "workload/manifest.h"

namespace {

constexpr std::string_view kRunnerToken = "fuzz-runner-token-6c1f";
constexpr std::string_view kInstanceToken = "fuzz-instance-token-93ab";

// The log goes to a memory file that is emptied for every input.
int LogFd() {
  static int fd = [] {
    int memfd = memfd_create("fuzz_manifest_log", MFD_CLOEXEC);
    base::log::SetOutput(memfd);
    return memfd;
  }();
  return fd;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    FUZZ_CHECK(n >= 0);
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

hostprotocol::InstanceBootstrap Bootstrap(std::string_view extra_specs) {
  hostprotocol::InstanceBootstrap b;
  b.name = "garm-fuzz-runner";
  b.repo_url = "https://github.com/fuzz/repo";
  b.callback_url = "https://garm.example.com/api/v1/callbacks";
  b.metadata_url = "https://garm.example.com/api/v1/metadata";
  b.instance_token = std::string(kInstanceToken);
  b.extra_specs.text = std::string(extra_specs);
  b.image = "ghcr.io/fuzz/runner:latest";
  b.labels = {"self-hosted", "linux"};
  b.pool_id = "5b0f4b4e-7d1c-4c47-9d5c-6f2a1f3e9b10";
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int log = LogFd();
  FUZZ_CHECK(log >= 0);
  FUZZ_CHECK(ftruncate(log, 0) == 0);
  FUZZ_CHECK(lseek(log, 0, SEEK_SET) == 0);  // the logger writes at the offset

  auto bootstrap = Bootstrap(fuzz::Text(data, size));
  auto specs = workload::DecodeRunnerExtraSpecs(bootstrap.extra_specs.text);
  workload::GitHubScopeDetails scope{
      .ServerURL = "https://github.com", .Repository = "repo", .Owner = "fuzz"};
  auto manifest =
      workload::GetDeploymentManifest("garm-5b0f4b4e-fuzz", scope, bootstrap, kRunnerToken);
  if (!manifest) {
    // Only a pool's own pod can fail it: one without the runner's container,
    // or one holding what JSON cannot write (a time beyond the year 9999).
    FUZZ_CHECK(specs.PodSpec.has_value());
    const auto& own = specs.PodSpec->containers;
    FUZZ_CHECK(!own || own->empty() || !k8s::ToJson(*specs.PodSpec).has_value());
    return 0;
  }

  k8s::apps::v1::Deployment deployment;
  FUZZ_CHECK(k8s::FromJson(*manifest, deployment).has_value());
  auto again = k8s::ToJson(deployment);
  FUZZ_CHECK(again.has_value() && *again == *manifest);
  FUZZ_CHECK(deployment.kind == "Deployment");
  const auto& containers = deployment.spec.template_.spec.containers;
  FUZZ_CHECK(containers.has_value() && !containers->empty());
  FUZZ_CHECK(containers->front().image == bootstrap.image);

  // The default pod carries both tokens; unless the pool's text itself holds
  // one of them (in its work directory, say), neither may reach the log.
  std::string_view input = fuzz::Text(data, size);
  if (!specs.PodSpec && input.find(kRunnerToken) == std::string_view::npos &&
      input.find(kInstanceToken) == std::string_view::npos) {
    std::string logged = ReadAll(log);
    FUZZ_CHECK(logged.find(kRunnerToken) == std::string::npos);
    FUZZ_CHECK(logged.find(kInstanceToken) == std::string::npos);
  }
  return 0;
}
