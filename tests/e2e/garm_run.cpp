// posix_spawn with an explicit environment and pipes for all three channels.
#include "garm_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifndef PROVIDER_BINARY
#error "PROVIDER_BINARY must name the built executable"
#endif
#ifndef PEAK_MEMORY_BINARY
#error "PEAK_MEMORY_BINARY must name the built launcher"
#endif

namespace e2e {
namespace {

void DrainInto(int fd, std::string& out) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
}

// Writes text to fd and closes it. A child that exits without reading all
// of its input must not end the test with SIGPIPE: the signal is blocked in
// this thread and taken back after the failed write.
void FeedAndClose(int fd, std::string_view text) {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timespec none{};
      sigtimedwait(&pipe_only, nullptr, &none);
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::string ProviderBinary() { return EnvOr("GARM_PROVIDER_TEST_BINARY", PROVIDER_BINARY); }

RunResult RunProvider(const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.stdin_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, options.stdin_path.c_str(), O_RDONLY, 0);
  } else if (options.stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (!options.stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(), O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // Whatever else the test process holds stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env_strings;
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = ProviderBinary();
  std::string launcher = PEAK_MEMORY_BINARY;
  std::string chroot = "/usr/sbin/chroot", root = options.root;
  std::string emulator = EnvOr("GARM_PROVIDER_TEST_EMULATOR", "");
  std::string report, limit;
  std::vector<char*> argv = {binary.data(), nullptr};
  if (!emulator.empty()) {
    argv = {emulator.data(), binary.data(), nullptr};
  } else if (!root.empty()) {
    binary = "/opt/garm/providers.d/garm-provider-tarnvelo";
    argv = {chroot.data(), root.data(), binary.data(), nullptr};
  } else if (options.measure_memory || options.address_space_limit > 0) {
    char tmpl[] = "/tmp/provider-peak-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    report = tmpl;
    argv = {launcher.data(), report.data(), binary.data(), nullptr};
    if (options.address_space_limit > 0) {
      limit = std::to_string(options.address_space_limit);
      argv = {launcher.data(), report.data(), binary.data(), limit.data(), nullptr};
    }
  }

  std::vector<std::string> args = options.args;
  argv.pop_back();
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  RunResult result;
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    if (!report.empty()) ::unlink(report.c_str());
    result.err = "spawn failed";
    return result;
  }
  if (options.on_start) options.on_start(pid);
  std::thread writer(
      [&] { FeedAndClose(in[1], options.stdin_text ? *options.stdin_text : std::string_view()); });
  std::thread err_reader([&] { DrainInto(err[0], result.err); });
  DrainInto(out[0], result.out);
  err_reader.join();
  writer.join();
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!report.empty()) {
    std::string peak = ReadFile(report);
    result.max_rss_kib = peak.empty() ? 0 : std::stol(peak);
    ::unlink(report.c_str());
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

}  // namespace e2e
