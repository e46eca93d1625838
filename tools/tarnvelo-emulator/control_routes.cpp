// The control endpoints that tests and the demo use to look at what the
// emulator holds and to arm faults. They need no login.
#include <httplib.h>

#include "emulator.h"
#include "routes.h"

namespace emulator {
namespace {

using httplib::Request;
using httplib::Response;

constexpr char kJson[] = "application/json";

std::string FaultsJson(const Emulator& emu) {
  return json::Marshal(emu.faults.Snapshot()).value_or("[]");
}

}  // namespace

void InstallControlRoutes(httplib::Server& server, Emulator& emu) {
  server.Get("/emulator/state", [&emu](const Request&, Response& res) {
    res.set_content(emu.store.StateJson(), kJson);
  });
  server.Delete("/emulator/state", [&emu](const Request&, Response& res) {
    emu.store.Clear();
    res.set_content("{}", kJson);
  });
  server.Get("/emulator/faults",
             [&emu](const Request&, Response& res) { res.set_content(FaultsJson(emu), kJson); });
  server.Post("/emulator/faults", [&emu](const Request& req, Response& res) {
    auto faults = ParseFaults(req.body);
    if (!faults) {
      res.status = 400;
      res.set_content(MessageBody(faults.error().Text()), kJson);
      return;
    }
    emu.faults.Add(*faults);
    res.set_content(FaultsJson(emu), kJson);
  });
  server.Delete("/emulator/faults", [&emu](const Request&, Response& res) {
    emu.faults.Clear();
    res.set_content("{}", kJson);
  });
}

}  // namespace emulator
