// Looking into a running provider from the test: its open descriptors, its
// children, and whether it has taken in the answer on its connection.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct OpenDescriptor {
  int fd = -1;
  std::string target;       // what /proc/<pid>/fd/<fd> links to ("socket:[123]", a path)
  unsigned long flags = 0;  // the open flags from /proc/<pid>/fdinfo/<fd>
  // For a TCP socket over IPv4: its peer's port; -1 for anything else.
  int tcp_peer_port = -1;
};

// The process's open descriptors in ascending order.
std::vector<OpenDescriptor> OpenDescriptors(pid_t pid);

// The pids of the process's children, over all of its threads.
std::vector<pid_t> Children(pid_t pid);

// Waits (bounded) until pid holds exactly one TCP connection to port that
// has received bytes and left none unread: the process has read the start
// of the answer. False when that does not happen in time or the process
// cannot be looked into.
bool WaitForAnswerTakenIn(pid_t pid, int port);

}  // namespace e2e
