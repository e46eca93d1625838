// /proc for descriptors and children; a copy of the connection's socket,
// taken with pidfd_getfd, for how much has arrived and how much is unread.
#include "process_probe.h"

#include <dirent.h>
#include <linux/sockios.h>
#include <linux/tcp.h>  // the tcp_info that counts received bytes
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

// Through syscall(2): this C library's <sys/pidfd.h> lacks C linkage for C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdGetfd(int pidfd, int fd) {
  return static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
}

unsigned long FlagsOf(pid_t pid, int fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  std::string key;
  while (info >> key) {
    if (key == "flags:") {
      std::string octal;
      info >> octal;
      return std::stoul(octal, nullptr, 8);
    }
  }
  return 0;
}

struct Connection {
  int peer_port = -1;  // -1: not a TCP connection over IPv4
  unsigned long long received = 0;
  int unread = 0;
};

// Looks at a copy of the process's descriptor fd.
Connection Inspect(int pidfd, int fd) {
  Connection c;
  int copy = PidfdGetfd(pidfd, fd);
  if (copy < 0) return c;
  int domain = 0, type = 0;
  socklen_t domain_len = sizeof domain, type_len = sizeof type;
  sockaddr_in peer{};
  socklen_t peer_len = sizeof peer;
  if (getsockopt(copy, SOL_SOCKET, SO_DOMAIN, &domain, &domain_len) == 0 && domain == AF_INET &&
      getsockopt(copy, SOL_SOCKET, SO_TYPE, &type, &type_len) == 0 && type == SOCK_STREAM &&
      getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0) {
    c.peer_port = ntohs(peer.sin_port);
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(copy, IPPROTO_TCP, TCP_INFO, &info, &len) == 0) {
      c.received = info.tcpi_bytes_received;
    }
    ioctl(copy, SIOCINQ, &c.unread);
  }
  ::close(copy);
  return c;
}

}  // namespace

std::vector<OpenDescriptor> OpenDescriptors(pid_t pid) {
  std::vector<OpenDescriptor> fds;
  int pidfd = PidfdOpen(pid);
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    OpenDescriptor d;
    d.fd = std::stoi(entry.path().filename().string());
    d.target = std::filesystem::read_symlink(entry.path(), ec).string();
    d.flags = FlagsOf(pid, d.fd);
    if (pidfd >= 0 && d.target.starts_with("socket:"))
      d.tcp_peer_port = Inspect(pidfd, d.fd).peer_port;
    fds.push_back(std::move(d));
  }
  if (pidfd >= 0) ::close(pidfd);
  std::ranges::sort(fds, {}, &OpenDescriptor::fd);
  return fds;
}

std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> kids;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream list(task.path() / "children");
    pid_t kid = 0;
    while (list >> kid) kids.push_back(kid);
  }
  std::ranges::sort(kids);
  return kids;
}

bool WaitForAnswerTakenIn(pid_t pid, int port) {
  int pidfd = PidfdOpen(pid);
  if (pidfd < 0) return false;
  bool taken = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!taken && std::chrono::steady_clock::now() < deadline) {
    std::vector<Connection> conns;
    for (const auto& d : OpenDescriptors(pid)) {
      if (d.tcp_peer_port != port) continue;
      if (auto c = Inspect(pidfd, d.fd); c.peer_port == port) conns.push_back(c);
    }
    taken = conns.size() == 1 && conns[0].received > 0 && conns[0].unread == 0;
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::close(pidfd);
  return taken;
}

}  // namespace e2e
