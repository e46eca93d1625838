// The forwarding proxy: a thread per connection, the request head read and
// rewritten, then bytes pumped both ways until either side closes.
#include "forwarding_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "test_server.h"

namespace http::testing {
namespace {

// Repeats because send may take only part of the data. Empty data succeeds without a call, which
// the callers rely on when nothing followed the head.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without the flag, writing to a closed connection would raise SIGPIPE and could end the whole
    // test program.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Returns a connected socket that the caller must close, or -1 when the connection is refused.
int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes between a and b until one of them ends.
void Pump(int a, int b) {
  char buf[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    // Waits without a time limit; the destructor ends it by shutting the sockets down.
    if (poll(fds, 2, -1) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error is also taken to recv, whose zero or negative result then ends the
      // loop.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      // With two sockets, 1 - i is the other one.
      if (!WriteAll(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) return;
    }
  }
}

std::string Lower(std::string s) {
  // Taken as unsigned char because tolower is undefined for negative values other than EOF.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

ForwardingProxy::ForwardingProxy(int upstream_port) : upstream_port_(upstream_port) {
  listener_ = ListenOnLoopback(port_, "forwarding proxy on 127.0.0.1");
  // Started last, since the thread uses the listener at once.
  acceptor_ = std::thread([this] { Accept(); });
}

// The sockets are shut down rather than closed: that wakes the workers blocked on them and leaves
// the closing to Serve. The lock is released before the joins, because a finishing worker needs
// it.
ForwardingProxy::~ForwardingProxy() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  shutdown(listener_, SHUT_RDWR);
  // Joined before the workers, so that nothing adds to workers_ while the loop below goes through
  // it.
  acceptor_.join();
  close(listener_);
  for (auto& t : workers_) t.join();
}

std::vector<std::string> ForwardingProxy::RequestLines() const {
  // Returns a copy, since workers may append as soon as the lock is gone.
  std::lock_guard lock(mu_);
  return lines_;
}

void ForwardingProxy::Accept() {
  for (;;) {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::lock_guard lock(mu_);
    // Catches a connection accepted after the destructor went through open_, which nobody would
    // shut down otherwise.
    if (stopping_) {
      close(client);
      return;
    }
    // Listed under the same lock as the stopping check, so the destructor sees both the socket and
    // its worker or neither.
    open_.push_back(client);
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void ForwardingProxy::Serve(int client) {
  int upstream = -1;
  // Captures upstream by reference and so closes it only if it was opened by then. Removal and
  // close share one lock, which keeps the destructor from shutting down a number that has been
  // reused.
  auto done = [&] {
    std::lock_guard lock(mu_);
    for (int fd : {client, upstream}) {
      if (fd < 0) continue;
      std::erase(open_, fd);
      close(fd);
    }
  };
  // The head, up to its blank line, and whatever followed it.
  std::string data;
  char buf[4096];
  std::size_t end = std::string::npos;
  // Searches all data again after each read, because the blank line may arrive split over two.
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) return done();
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, end + 4), rest = data.substr(end + 4);
  std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard lock(mu_);
    // Recorded before connecting, so a request answered with 502 is listed too.
    lines_.push_back(line);
    upstream = ConnectLoopback(upstream_port_);
    if (upstream >= 0) open_.push_back(upstream);
  }
  if (upstream < 0) {
    WriteAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return done();
  }
  // The host named in the request is not used; the tunnel leads to upstream_port_ like everything
  // else.
  if (line.starts_with("CONNECT ")) {
    if (WriteAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
        WriteAll(upstream, rest)) {
      Pump(client, upstream);
    }
    return done();
  }
  // "POST http://host/path HTTP/1.1" goes on as "POST /path HTTP/1.1", the
  // only request of its connection.
  auto sp1 = line.find(' '), sp2 = line.rfind(' ');
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  auto authority = target.find("://");
  if (authority != std::string::npos) {
    auto path = target.find('/', authority + 3);
    target = path == std::string::npos ? "/" : target.substr(path);
  }
  std::string out = line.substr(0, sp1 + 1) + target + line.substr(sp2) + "\r\n";
  std::size_t pos = head.find("\r\n") + 2;
  while (pos < head.size()) {
    auto eol = head.find("\r\n", pos);
    std::string field = head.substr(pos, eol - pos);
    pos = eol + 2;
    // The blank line that ends the head; the new head gets its own below.
    if (field.empty()) break;
    std::string name = Lower(field.substr(0, field.find(':')));
    if (name == "connection" || name == "proxy-connection") continue;
    out += field + "\r\n";
  }
  // Asks the upstream to close after its answer, which ends Pump. A kept connection could carry a
  // second request that nobody rewrites.
  out += "Connection: close\r\n\r\n";
  if (WriteAll(upstream, out) && WriteAll(upstream, rest)) Pump(client, upstream);
  done();
}

}  // namespace http::testing
