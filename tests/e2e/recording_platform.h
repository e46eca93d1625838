// A platform of a test's own on loopback, for what the emulator cannot show:
// the client test server recording every request whole, answering as far
// as a creation and a listing need.
#pragma once

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include "test_server.h"

namespace e2e {

// The login hands out token, ShowApp finds nothing, CreateAppInst is at once
// Ready, and every other call answers with an empty body.
inline http::testing::TestServer::Handler MinimalPlatform(std::string token = "tok") {
  return http::testing::WithLogin(
      [](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/v1/auth/ctrl/ShowApp") {
          res.status = 404;
        } else if (req.path == "/api/v1/auth/ctrl/CreateAppInst") {
          res.set_content(R"({"data":{"message":"Ready"}})", "application/json");
        } else {
          res.set_content("", "application/json");
        }
      },
      std::move(token));
}

// The last part of each recorded path: "login", "ShowApp", ...
inline std::vector<std::string> Endpoints(const http::testing::TestServer& platform) {
  std::vector<std::string> names;
  for (const auto& r : platform.Requests()) names.push_back(r.path.substr(r.path.rfind('/') + 1));
  return names;
}

}  // namespace e2e
