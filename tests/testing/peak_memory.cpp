// Runs a program as its child and writes the child's peak resident set size
// (KiB) to a file: usage: peak_memory REPORT AS_BYTES PROGRAM [ARGS...]. A
// test cannot read that peak from its own child, whose count starts at the
// size of the test process it was cloned from; this small process starts
// the count afresh. Standard input, output and error and the environment
// pass through, and the child's exit status (or its signal) becomes this
// process's. AS_BYTES other than 0 limits the child's address space to that
// (RLIMIT_AS).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: peak_memory REPORT AS_BYTES PROGRAM [ARGS...]\n", stderr);
    return 125;
  }
  if (unsigned long long bytes = std::stoull(argv[2]); bytes > 0) {
    // Set here, before the spawn, so that the child has it from its start.
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 122;
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[3], nullptr, nullptr, argv + 3, environ) != 0) return 126;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  std::string report = std::to_string(usage.ru_maxrss) + "\n";
  int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
    return 124;
  }
  ::close(fd);
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 123;
}
