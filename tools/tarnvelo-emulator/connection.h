// Ending a client's connection from inside a request handler, for the
// "drop" fault: the HTTP library does not hand its socket to handlers.
#pragma once

namespace emulator {

// Shuts down (without closing, the server still owns the descriptor) the TCP
// connection between this process's local_port and the peer's remote_port.
// False when no such connection is open.
bool ShutDownConnection(int local_port, int remote_port);

}  // namespace emulator
