// The loopback test server, a raw server below HTTP and a closed port for
// the client tests.
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace http::testing {
namespace {

// The tests talk to loopback only: no proxy from the environment may stand
// in between.
const bool kProxiesCleared = [] {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    unsetenv(name);
  }
  return true;
}();

std::string Lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

TestServer::TestServer(Handler handler) : server_(std::make_unique<httplib::Server>()) {
  Start(std::move(handler));
}

TestServer::TestServer(Handler handler, const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())),
      tls_(true) {
  Start(std::move(handler));
}

void TestServer::Start(Handler handler) {
  (void)kProxiesCleared;
  auto record_and_answer = [this, handler = std::move(handler)](const httplib::Request& req,
                                                                httplib::Response& res) {
    Recorded r{
        .method = req.method, .path = req.path, .body = req.body, .remote_port = req.remote_port};
    for (const auto& [name, value] : req.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      r.headers.emplace_back(Lower(name), value);
    }
    std::ranges::sort(r.headers);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(std::move(r));
    }
    cv_.notify_all();
    handler(req, res);
  };
  server_->Post(".*", record_and_answer);
  server_->Get(".*", record_and_answer);
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that has not begun listening yet.
  while (port_ > 0 && !server_->is_running()) std::this_thread::yield();
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
  server_->stop();
  thread_.join();
}

std::string TestServer::URL() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Recorded> TestServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int TestServer::Count(const std::string& path) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::ranges::count(requests_, path, &Recorded::path));
}

bool TestServer::WaitForCount(const std::string& path, int n) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::seconds(60),
                      [&] { return std::ranges::count(requests_, path, &Recorded::path) >= n; });
}

void TestServer::HoldUntilTeardown() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return released_; });
}

TestServer::Handler WithLogin(TestServer::Handler next, std::string token) {
  return [next = std::move(next), token = std::move(token)](const httplib::Request& req,
                                                            httplib::Response& res) {
    if (req.path == "/api/v1/login") {
      res.set_content(R"({"token":")" + token + R"("})", "application/json");
      return;
    }
    next(req, res);
  };
}

int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  int err = errno;
  if (fd >= 0) close(fd);
  if (!bound) throw std::system_error(err, std::system_category(), "a port on 127.0.0.1");
  return ntohs(addr.sin_port);
}

int ListenOnLoopback(int& port, const char* what) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    if (fd >= 0) close(fd);
    throw std::system_error(err, std::system_category(), what);
  }
  port = ntohs(addr.sin_port);
  return fd;
}

RawServer::RawServer(std::string answer) : answer_(std::move(answer)) {
  listener_ = ListenOnLoopback(port_, "a raw server on 127.0.0.1");
  thread_ = std::thread([this] {
    for (;;) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0 || stopping_) {
        if (fd >= 0) close(fd);
        return;
      }
      ++connections_;
      // What a client sends first arrives in one read on loopback; a
      // silent client is not waited for longer than a few seconds.
      pollfd p{.fd = fd, .events = POLLIN};
      char buf[16 << 10];
      if (poll(&p, 1, 5000) == 1) static_cast<void>(read(fd, buf, sizeof buf));
      if (!answer_.empty()) static_cast<void>(write(fd, answer_.data(), answer_.size()));
      close(fd);
    }
  });
}

RawServer::~RawServer() {
  stopping_ = true;
  // Wakes the accept.
  if (int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); fd >= 0) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    static_cast<void>(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    close(fd);
  }
  if (thread_.joinable()) thread_.join();
  close(listener_);
}

}  // namespace http::testing
