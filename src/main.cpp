// The entry of garm-provider-tarnvelo: one command per run. SIGINT and
// SIGTERM only cancel the run's context; the outcome reaches GARM through
// standard output, standard error and the exit status.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/quote.h"
#include "base/write_all.h"
#include "cli/cli.h"
#include "hostprotocol/environment.h"
#include "provider/provider.h"

namespace {

// Turns SIGINT and SIGTERM into a cancelled context. The signals are blocked
// in every thread and taken here with sigwait, so they never end the process.
class SignalCancellation {
 public:
  explicit SignalCancellation(base::OperationContext& ctx) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this, &ctx] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) continue;
        if (stopping_.load()) return;
        ctx.Cancel();
      }
    });
  }

  // Ends the handling: wakes the waiting thread and joins it.
  ~SignalCancellation() {
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }

 private:
  sigset_t set_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

int Run() {
  // A peer that closes its socket must end a request with an error, not the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  base::OperationContext ctx;
  SignalCancellation signals(ctx);

  auto env = hostprotocol::ReadHostEnvironment();
  if (!env) {
    base::WriteAll(STDERR_FILENO, "Error getting environment: " + base::Quote(env.error().Text()));
    return 1;
  }

  auto created = provider::NewTarnVeloProvider(env->ProviderConfigFile, env->ControllerID);
  if (!created) {
    base::WriteAll(STDERR_FILENO,
                   "Error creating provider: " + base::Quote(created.error().Text()));
    return 1;
  }

  int log_fd = ::open(created->LogFile.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log_fd < 0) {
    // The logger still writes to standard error here.
    base::log::Print(base::PathError("open", created->LogFile, errno).Text());
    return 2;
  }
  base::log::SetOutput(log_fd);

  auto output = env->DispatchCommand(ctx, *created->Provider);
  if (!output) {
    base::WriteAll(STDERR_FILENO, "failed to run command: " + output.error().Text() + "\n");
    return 1;
  }
  base::WriteAll(STDOUT_FILENO, *output);
  base::log::SetOutput(-1);
  ::close(log_fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // GARM passes no arguments; an operator's command line goes to cli.
  if (argc > 1) return cli::Main(argc, argv);
  return Run();
}
