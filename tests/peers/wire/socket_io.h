// Loopback sockets as every stand-in uses them: a listener on 127.0.0.1,
// the only address the stand-ins serve, whole reads and writes, a word read
// and the drain of a peer gone silent. Shared among the stand-ins only; it
// includes no product code.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace peerwire {

// Listens on the port (0: one the system chooses), close-on-exec, with
// SO_REUSEADDR so that a restarted stand-in gets its port back. Gives the
// socket and sets *boundPort, or -1 (nothing left open).
inline int OpenLoopbackListener(uint16_t port, int backlog, uint16_t *boundPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *boundPort = ntohs(addr.sin_port);
  return fd;
}

// All n bytes, or false once the peer closed or the read failed.
inline bool RecvAll(int fd, void *buffer, size_t n) {
  char *p = static_cast<char *>(buffer);
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// All n bytes, or false; a peer that went away gives no SIGPIPE.
inline bool SendAll(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool SendAll(int fd, const std::string &bytes) {
  return SendAll(fd, bytes.data(), bytes.size());
}

// One little-endian word, or false as RecvAll.
inline bool RecvWord(int fd, uint32_t *value) {
  unsigned char b[4];
  if (!RecvAll(fd, b, 4)) return false;
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// A peer gone silent: reads whatever comes and answers nothing, until the
// other side gives up and closes.
inline void DrainUntilClosed(int fd) {
  char scrap[1024];
  for (;;) {
    ssize_t r = recv(fd, scrap, sizeof scrap, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
  }
}

}  // namespace peerwire
