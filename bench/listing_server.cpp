// A platform on loopback for the whole-process benchmark: it accepts any
// login and answers ShowAppInst with a generated listing, the same bytes to
// every client. The organisation of the request chooses the listing:
// "n<INSTANCES>-p<RUNNERS>" lists INSTANCES App instances of which RUNNERS,
// spread evenly, belong to pool 3f2a9c1d; with "-d" after it each instance
// has a state of its own; any other organisation has none.
// It also plays a platform that finds nothing and creates everything, and
// keeps the body of the last request to each endpoint in RECORD_DIR, so
// that the requests of a CreateInstance can be sent again by curl.
// Usage: listing_server RECORD_DIR; it prints its URL and serves until its
// standard input closes.
#include <fmt/format.h>
#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "json/codec.h"
#include "tarnvelo/v2/types.h"

namespace {

using namespace tarnvelo::v2;

constexpr char kPool[] = "garm-3f2a9c1d-";
constexpr char kOtherPool[] = "garm-77aa55bb-";

// A ShowAppInst data line as the platform sends it (about 590 bytes, as in the listings measured):
// the record's members and a few that the client does not keep.
std::string InstanceLine(long i, bool pool, bool distinct_states) {
  std::string name = fmt::format("{}runner-{:07d}", pool ? kPool : kOtherPool, i);
  AppInstance inst{
      .Key = {.Organization = "acme",
              .Name = name,
              .CloudletKey = {.Organization = "tarnvelo-edge", .Name = "fra-edge-1"}},
      .AppKey = {.Organization = "acme", .Name = name, .Version = "1.0.0"},
      .CloudletLoc = {.Latitude = 50.110924, .Longitude = 8.682127},
      .Flavor = {.Name = "EU.small"},
      .State = distinct_states ? fmt::format("State-{:07d}", i)
               : i % 5 == 4    ? "CreatePending"
                               : "Ready",
      .IngressURL = fmt::format("https://{}.fra-1.tv.example", name),
      .UniqueID = fmt::format("acme-{}", name),
      .CreatedAt = "2025-11-04T09:12:33Z",
      .UpdatedAt = "2025-11-04T09:14:02Z",
      .PowerState = "PowerOn",
  };
  std::string line = json::Marshal(Response<AppInstance>{.Data = inst}).value();
  line.resize(line.size() - 2);  // reopen the record for the members below
  line += R"(,"health_check":"Ok","dedicated_ip":false}})";
  line += '\n';
  return line;
}

struct Sizes {
  long instances = 0, runners = 0;
  bool distinct_states = false;
  auto operator<=>(const Sizes&) const = default;
};

std::string Listing(const Sizes& sizes) {
  const long instances = sizes.instances, runners = sizes.runners;
  std::string body;
  body.reserve(static_cast<std::size_t>(instances) * 600);
  long given = 0;
  for (long i = 0; i < instances; ++i) {
    // Instance i is the pool's when it brings the count up to its share.
    bool pool = runners > 0 && (i + 1) * runners / instances > given;
    if (pool) ++given;
    body += InstanceLine(i, pool, sizes.distinct_states);
  }
  return body;
}

// "n100000-p1000" as (100000, 1000), "n10-p10-d" with distinct states.
std::optional<Sizes> ParseOrganisation(std::string_view org) {
  Sizes sizes;
  if (org.ends_with("-d")) {
    sizes.distinct_states = true;
    org.remove_suffix(2);
  }
  long n = 0, p = 0;
  if (!org.starts_with('n')) return std::nullopt;
  auto [end, ec] = std::from_chars(org.data() + 1, org.data() + org.size(), n);
  if (ec != std::errc() || std::string_view(end, 2) != "-p") return std::nullopt;
  auto [end2, ec2] = std::from_chars(end + 2, org.data() + org.size(), p);
  if (ec2 != std::errc() || end2 != org.data() + org.size() || p > n || n <= 0) {
    return std::nullopt;
  }
  sizes.instances = n;
  sizes.runners = p;
  return sizes;
}

class Listings {
 public:
  std::shared_ptr<const std::string> Get(const Sizes& sizes) {
    std::lock_guard lock(mu_);
    auto& slot = cache_[sizes];
    if (!slot) slot = std::make_shared<const std::string>(Listing(sizes));
    return slot;
  }

 private:
  std::mutex mu_;
  std::map<Sizes, std::shared_ptr<const std::string>> cache_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: listing_server RECORD_DIR\n", stderr);
    return 2;
  }
  const std::string record_dir = argv[1];
  auto record = [&](std::string_view endpoint, const httplib::Request& req) {
    std::ofstream(record_dir + "/" + std::string(endpoint) + ".json", std::ios::binary) << req.body;
  };
  Listings listings;
  httplib::Server server;
  server.Post("/api/v1/login", [&](const httplib::Request& req, httplib::Response& res) {
    record("login", req);
    res.set_content(R"({"token":"bench-token"})", "application/json");
  });
  server.Post("/api/v1/auth/ctrl/ShowApp",
              [&](const httplib::Request& req, httplib::Response& res) {
                record("ShowApp", req);
                res.status = 404;
              });
  for (const char* endpoint : {"CreateApp", "CreateAppInst"}) {
    server.Post(std::string("/api/v1/auth/ctrl/") + endpoint,
                [&, endpoint](const httplib::Request& req, httplib::Response& res) {
                  record(endpoint, req);
                  res.set_content(R"({"data":{"message":"Ready"}})", "application/json");
                });
  }
  server.Post("/api/v1/auth/ctrl/ShowAppInst",
              [&](const httplib::Request& req, httplib::Response& res) {
                AppInstanceFilter filter;
                auto sizes = json::Unmarshal(req.body, filter)
                                 ? ParseOrganisation(filter.AppInstance.Key.Organization)
                                 : std::nullopt;
                if (!sizes) {
                  record("ShowAppInst", req);
                  res.set_content("", "application/json");
                  return;
                }
                auto body = listings.Get(*sizes);
                res.set_content_provider(
                    body->size(), "application/json",
                    [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                      constexpr std::size_t kPiece = 1 << 20;
                      return sink.write(body->data() + offset, std::min(length, kPiece));
                    });
              });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fputs("listing_server: cannot listen on 127.0.0.1\n", stderr);
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });
  std::cout << "http://127.0.0.1:" << port << std::endl;
  // Serve until the benchmark closes our standard input.
  for (std::string line; std::getline(std::cin, line);) {
    // A line "n<N>-p<P>" builds that listing ahead of the measurements.
    if (auto sizes = ParseOrganisation(line)) {
      std::cout << listings.Get(*sizes)->size() << std::endl;
    }
  }
  server.stop();
  serving.join();
  return 0;
}
