// The HTTP routes of the emulator: the platform's API and the control
// endpoints that tests and the demo use.
#pragma once

namespace httplib {
class Server;
}

namespace emulator {

struct Emulator;

// POST /api/v1/login and POST /api/v1/auth/ctrl/<endpoint>.
void InstallPlatformRoutes(httplib::Server& server, Emulator& emu);
// /emulator/state and /emulator/faults.
void InstallControlRoutes(httplib::Server& server, Emulator& emu);

}  // namespace emulator
