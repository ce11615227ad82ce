// Test helper: a TCP listener on every address (IPv6 any, IPv4 mapped in)
// on a port the system chose, as the server itself listens by default.
#pragma once

namespace orvixtest {

// Gives the listening socket (close-on-exec) and sets *port, or -1.
int OpenAnyAddressListener(int *port, int backlog = 10);

}  // namespace orvixtest
