// A small HTTP proxy on loopback for the proxy tests: it records the first
// line of every request and forwards it to one loopback port, whatever host
// the request names, so that no test traffic leaves the machine.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http::testing {

class ForwardingProxy {
 public:
  // Forwards to 127.0.0.1:upstream_port: CONNECT as a tunnel, any other
  // request once, in origin form, on a connection of its own.
  explicit ForwardingProxy(int upstream_port);
  ~ForwardingProxy();
  ForwardingProxy(const ForwardingProxy&) = delete;
  ForwardingProxy& operator=(const ForwardingProxy&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", without a scheme.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The request lines it received ("CONNECT host:443 HTTP/1.1",
  // "POST http://host/path HTTP/1.1"), in order.
  std::vector<std::string> RequestLines() const;

 private:
  void Accept();
  void Serve(int client);

  int upstream_port_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<int> open_;  // every socket still open, shut down at teardown
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace http::testing
