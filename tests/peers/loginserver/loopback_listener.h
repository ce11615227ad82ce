// A TCP listener on 127.0.0.1, the only address the stand-ins serve.
#pragma once

#include <cstdint>

namespace loginserver {

// Listens on the port (0: one the system chooses), close-on-exec, with
// SO_REUSEADDR so that a restarted stand-in gets its port back. Gives the
// socket and sets *boundPort, or -1 (nothing left open).
int OpenLoopbackListener(uint16_t port, int backlog, uint16_t *boundPort);

}  // namespace loginserver
