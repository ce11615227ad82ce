// Test helper: a TCP listener on every address (IPv6 any, IPv4 mapped in)
// on a port the system chose, as the server itself listens by default; and
// a loopback listener whose connects hang.
#pragma once

#include <vector>

namespace orvixtest {

// Gives the listening socket (close-on-exec) and sets *port, or -1.
int OpenAnyAddressListener(int *port, int backlog = 10);

// A loopback listener that never accepts, its queue filled by connects of
// its own: the system drops the handshake of any further connect, which
// then waits out its own time-out.
class FullLoopbackListener {
 public:
  FullLoopbackListener();
  ~FullLoopbackListener();
  FullLoopbackListener(const FullLoopbackListener &) = delete;
  FullLoopbackListener &operator=(const FullLoopbackListener &) = delete;
  // 0 when no listener could be made.
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace orvixtest
