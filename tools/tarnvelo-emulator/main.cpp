// The emulator's entry: parse the flags, build the HTTP or HTTPS server,
// print the base URL once bound, serve until SIGTERM or SIGINT, exit 0.
#include <fmt/format.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log.h"
#include "emulator.h"
#include "routes.h"

namespace emulator {
namespace {

constexpr std::size_t kThreads = 32;
constexpr std::size_t kMaxBody = 16 << 20;
constexpr char kJson[] = "application/json";

void Configure(httplib::Server& server, Emulator& emu) {
  server.set_payload_max_length(kMaxBody);
  // Every refusal, the library's own included, carries a JSON message.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_)
          return httplib::Server::HandlerResponse::Unhandled;
        std::string text =
            res.status == 404   ? fmt::format("no such endpoint: {} {}", req.method, req.path)
            : res.status == 413 ? std::string("request body too large")
                                : fmt::format("request failed with status {}", res.status);
        res.set_content(MessageBody(text), kJson);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        res.status = 500;
        res.set_content(MessageBody("internal error"), kJson);
      });
  if (emu.verbose) {
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      base::log::Printf("{} {} {}", req.method, req.path, res.status);
    });
  }
  InstallPlatformRoutes(server, emu);
  InstallControlRoutes(server, emu);
}

int Run(const Options& opts) {
  std::signal(SIGPIPE, SIG_IGN);
  // One thread takes SIGINT and SIGTERM with sigwait; every other thread,
  // the server's pool included, starts with them blocked. An inherited
  // "ignore" would discard them before sigwait could see them.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Emulator emu(opts);
  std::unique_ptr<httplib::Server> server;
  if (opts.tls()) {
    server = std::make_unique<httplib::SSLServer>(opts.tls_cert.c_str(), opts.tls_key.c_str());
    if (!server->is_valid()) {
      std::fprintf(stderr, "tarnvelo-emulator: cannot serve HTTPS with certificate %s and key %s\n",
                   opts.tls_cert.c_str(), opts.tls_key.c_str());
      return 1;
    }
  } else {
    server = std::make_unique<httplib::Server>();
  }
  Configure(*server, emu);

  // The server makes its pool once it is running; until then a stop request
  // would be lost, so the signal thread waits for this.
  std::mutex mu;
  std::condition_variable cv;
  bool running = false;
  auto set_running = [&] {
    {
      std::lock_guard lock(mu);
      running = true;
    }
    cv.notify_all();
  };
  server->new_task_queue = [&] {
    set_running();
    return new httplib::ThreadPool(kThreads);
  };

  int port = opts.port;
  bool bound = port == 0 ? (port = server->bind_to_any_port(opts.host)) > 0
                         : server->bind_to_port(opts.host, port);
  if (!bound) {
    std::fprintf(stderr, "tarnvelo-emulator: cannot listen on %s port %d: %s\n", opts.host.c_str(),
                 opts.port, std::strerror(errno));
    return 1;
  }
  std::printf("%s\n", opts.BaseURL(port).c_str());
  std::fflush(stdout);

  std::atomic<bool> stop_requested = false;
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    stop_requested = true;
    emu.stopper.Stop();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return running; });
    server->stop();
  });
  server->listen_after_bind();
  // Read before the wake-up below, which the signal thread takes as a stop.
  bool ended_on_its_own = !stop_requested;
  if (ended_on_its_own) {
    // Wake the signal thread to finish: SIGTERM is blocked in every thread
    // and taken by its sigwait, so this kills nothing.
    set_running();
    pthread_kill(signals.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  }
  signals.join();
  if (ended_on_its_own) {
    std::fprintf(stderr, "tarnvelo-emulator: the server stopped unexpectedly\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace emulator

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto opts = emulator::ParseOptions(args);
  if (!opts) {
    std::fprintf(stderr, "tarnvelo-emulator: %s\nRun it with --help for the flags.\n",
                 opts.error().Text().c_str());
    return 2;
  }
  if (opts->help) {
    std::fputs(emulator::UsageText().c_str(), stdout);
    return 0;
  }
  return emulator::Run(*opts);
}
