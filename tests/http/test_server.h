// A loopback HTTP(S) server for the client tests: it records every request
// and answers through a handler that the test gives.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace http::testing {

struct Recorded {
  std::string method;
  std::string path;
  std::string body;
  int remote_port = 0;  // tells connections apart
  // Every header the client sent, names lower-cased, sorted.
  std::vector<std::pair<std::string, std::string>> headers;
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP on 127.0.0.1 and a free port.
  explicit TestServer(Handler handler);
  // HTTPS with the given PEM certificate and key files.
  TestServer(Handler handler, const std::string& cert_file, const std::string& key_file);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for the TLS server).
  std::string URL() const;
  httplib::Server& server() { return *server_; }

  std::vector<Recorded> Requests() const;
  int Count(const std::string& path) const;
  // Waits until path has been requested n times; false when that does not
  // happen within a generous bound (the test then fails rather than hangs).
  bool WaitForCount(const std::string& path, int n) const;

  // For handlers: blocks until the test ends (the server is torn down).
  void HoldUntilTeardown();

 private:
  void Start(Handler handler);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Recorded> requests_;
  bool released_ = false;
};

// A handler that answers the login with token "tok" and every other path
// with next.
TestServer::Handler WithLogin(TestServer::Handler next, std::string token = "tok");

// A loopback port with nothing listening on it.
int ClosedPort();

// A socket listening on 127.0.0.1 at a port of the kernel's choice, which
// port is set to; throws a std::system_error naming what when it cannot.
int ListenOnLoopback(int& port, const char* what);

// A server below HTTP on 127.0.0.1: it reads what a connection sends first,
// writes answer (none: nothing), and closes the connection. The shape of a
// server that drops a request or speaks another protocol.
class RawServer {
 public:
  explicit RawServer(std::string answer = "");
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace http::testing
