/*
 * Opens listeners for tests. One is dual-stack on a port the system chooses, read back with
 * getsockname after binding port 0. The other is a loopback listener that never accepts and whose
 * queue is filled by its own connects, so that later connects hang.
 */
#include "tests/support/listener.h"

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/peers/wire/socket_io.h"

namespace orvixtest {

int OpenAnyAddressListener(int *port, int backlog) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int off = 0;
  // Clearing IPV6_V6ONLY lets IPv4 clients reach the socket as mapped addresses; the result of the
  // call is not checked.
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 addr = {};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_any;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin6_port);
  return fd;
}

FullLoopbackListener::FullLoopbackListener() {
  uint16_t port = 0;
  fd_ = peerwire::OpenLoopbackListener(0, 0, &port);
  // On failure port_ stays 0, which Port reports as no listener.
  if (fd_ < 0) return;
  port_ = port;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Fill the queue that nobody accepts from.
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Each filler is non-blocking, so connect returns at once and the constructor never waits on a
    // handshake the full queue drops; connect results are not checked.
    connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    fillers_.push_back(fd);
  }
}

FullLoopbackListener::~FullLoopbackListener() {
  for (int fd : fillers_) close(fd);
  if (fd_ >= 0) close(fd_);
}

}  // namespace orvixtest
