// Finds the connection among this process's descriptors by its two ports.
// The handler that asks runs on the thread serving that very connection, so
// the descriptor cannot be closed or reused while we look at it.
#include "connection.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace emulator {
namespace {

int PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  }
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  return -1;
}

bool Matches(int fd, int local_port, int remote_port) {
  sockaddr_storage local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) return false;
  return PortOf(local) == local_port && PortOf(peer) == remote_port;
}

}  // namespace

bool ShutDownConnection(int local_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    int fd = -1;
    const char* name = entry->d_name;
    auto [end, ec] = std::from_chars(name, name + std::strlen(name), fd);
    if (ec != std::errc() || *end != '\0' || fd == dirfd(dir)) continue;
    if (Matches(fd, local_port, remote_port)) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  return found >= 0 && shutdown(found, SHUT_RDWR) == 0;
}

}  // namespace emulator
