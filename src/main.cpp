// The entry of garm-provider-tarnvelo: one command per run. SIGINT and
// SIGTERM only cancel the run's context; the outcome reaches GARM through
// standard output, standard error and the exit status. Error texts leave
// with the run's secrets masked, those written after the log file is open
// reach it too, and running out of memory ends the run with status 1 and a
// text that says so.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/log.h"
#include "base/log_file.h"
#include "base/os_error.h"
#include "base/quote.h"
#include "base/write_all.h"
#include "cli/cli.h"
#include "hostprotocol/environment.h"
#include "mask/registry.h"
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
    // SIGTERM is blocked in every thread and taken by that thread's sigwait,
    // so this wakes the thread and kills nothing.
    pthread_kill(thread_.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    thread_.join();
  }

 private:
  sigset_t set_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A standard descriptor that GARM left closed is taken by /dev/null, opened
// so that using it fails as on the closed descriptor (writing to the
// read-only output, reading from the write-only input), while no file or
// socket of the run can take its number and receive what goes there.
void HoldStandardDescriptors() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// Error texts may hold what the platform echoed of a request: the run's
// secrets are masked before the text is quoted or written. Gives the text
// as written.
std::string WriteError(std::string_view prefix, std::string text, bool quoted) {
  mask::RedactInPlace(text);
  std::string written = std::string(prefix) + (quoted ? base::Quote(text) : std::move(text));
  base::WriteAll(STDERR_FILENO, written);
  return written;
}

// A failure once the log is open: GARM reads the text on standard error and
// keeps it in its own log; the provider's log gets it as its last line, so
// that it tells the whole run.
void WriteFailure(std::string_view prefix, std::string text) {
  base::log::Print(WriteError(prefix, std::move(text), false));
}

int Run() {
  HoldStandardDescriptors();
  base::OperationContext ctx;
  SignalCancellation signals(ctx);

  auto env = hostprotocol::ReadHostEnvironment(ctx);
  if (!env) {
    WriteError("Error getting environment: ", env.error().Text(), true);
    return 1;
  }

  auto created = provider::NewTarnVeloProvider(env->ProviderConfigFile, env->ControllerID);
  if (!created) {
    WriteError("Error creating provider: ", created.error().Text(), true);
    return 1;
  }

  // A named pipe or a socket is refused as a log that cannot be opened: a
  // write to it could wait for ever, deaf to the signals.
  auto log_fd = base::OpenLogFile(created->LogFile, /*create=*/true);
  if (!log_fd) {
    // The logger still writes to standard error here.
    base::log::Print(log_fd.error().Text());
    return 2;
  }
  base::log::SetOutput(*log_fd, created->LogFile);

  auto output = env->DispatchCommand(ctx, *created->Provider);
  if (!output) {
    WriteFailure("failed to run command: ", output.error().Text() + "\n");
    return 1;
  }
  // Output that does not arrive is a failure: GARM would take the missing
  // instance record for success.
  if (int err = output->WriteTo(STDOUT_FILENO); err != 0) {
    WriteFailure("failed to write output: ",
                 base::PathError("write", "/dev/stdout", err).Text() + "\n");
    base::log::SetOutput(-1);
    ::close(*log_fd);
    return 1;
  }
  base::log::SetOutput(-1);
  ::close(*log_fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes its socket must end a request with an error, not the
  // process: a GARM run's and check's alike.
  std::signal(SIGPIPE, SIG_IGN);
  // Every log line leaves with the run's secrets masked.
  base::log::SetMask(mask::RedactInPlace);
  try {
    // GARM passes no arguments; an operator's command line goes to cli.
    if (argc > 1) return cli::Main(argc, argv);
    return Run();
  } catch (const std::bad_alloc&) {
    // Nothing here may allocate.
    constexpr std::string_view kText = "fatal error: out of memory\n";
    base::WriteAll(STDERR_FILENO, kText);
    return 1;
  }
}
