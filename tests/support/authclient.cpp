/*
 * Implements a blocking TCP client for the loopback address, with time-outs set on the socket. Its
 * send and receive loops move whole buffers and retry after EINTR. Words go out and come back as
 * little-endian u32. fd_ is -1 whenever no connection is open, and Connect must succeed before any
 * send or read. The free functions build single-request exchanges on top: RoundTrip,
 * LogOnOverWire, and SendAndHalfClose, which ends the sending side and then uses ReadUntilClosed.
 */
#include "tests/support/authclient.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace orvixtest {

AuthClient::~AuthClient() { Close(); }

bool AuthClient::Connect(int port, int timeoutMs) {
  // Closing first keeps a second Connect from leaking the earlier socket.
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Splits milliseconds into seconds and microseconds: 2500 becomes {2, 500000}.
  timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    Close();
    return false;
  }
  return true;
}

void AuthClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool AuthClient::SendBytes(const void *data, size_t length) {
  const char *p = static_cast<const char *>(data);
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE; a zero, an
    // error or a time-out ends the loop with false.
    ssize_t n = send(fd_, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool AuthClient::SendU32(uint32_t value) { return SendText(U32Bytes(value)); }

bool AuthClient::SendRequest(uint32_t logonId, uint32_t messageId, uint32_t length) {
  // The 4-byte logon id and 8-byte header go out as one 12-byte send.
  return SendText(U32Bytes(logonId) + HeaderBytes(messageId, length));
}

bool AuthClient::ReadBytes(void *data, size_t length) {
  char *p = static_cast<char *>(data);
  while (length > 0) {
    ssize_t n = recv(fd_, p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv returning 0 means the peer closed, so a short read gives false.
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool AuthClient::ReadU32(uint32_t *value) {
  unsigned char b[4];
  if (!ReadBytes(b, sizeof b)) return false;
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool AuthClient::ReadHeader(ReplyHeader *header) {
  return ReadU32(&header->code) && ReadU32(&header->length);
}

std::string AuthClient::ReadToEnd() {
  std::string all;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Close, error and time-out all end the read alike; whatever arrived so far is returned.
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

bool AuthClient::PeerClosed() {
  char c;
  ssize_t n;
  do {
    n = recv(fd_, &c, 1, 0);
  } while (n < 0 && errno == EINTR);
  // A reset after unread data also means the server closed.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::string U32Bytes(uint32_t value) {
  std::string s(4, '\0');
  // U32Bytes(274) gives the bytes 12 01 00 00.
  for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  return s;
}

std::string HeaderBytes(uint32_t code, uint32_t length) {
  return U32Bytes(code) + U32Bytes(length);
}

std::string RoundTrip(int port, uint32_t logonId, uint32_t messageId, uint32_t length,
                      const std::string &payload) {
  AuthClient client;
  // A failed connect or send gives "", the same as an empty reply.
  if (!client.Connect(port)) return "";
  if (!client.SendRequest(logonId, messageId, length) || !client.SendText(payload)) return "";
  return client.ReadToEnd();
}

uint32_t LogOnOverWire(int port, const std::string &user, const std::string &password,
                       uint32_t *code) {
  AuthClient c;
  uint32_t result = 99;
  ReplyHeader h{0, 0};
  // The reply is read as a result word, then a header whose length carries the logon id; the chain
  // stops at the first failure.
  bool ok = c.Connect(port) && c.SendRequest(0, 6003, uint32_t(user.size())) && c.SendText(user) &&
            c.SendU32(uint32_t(password.size())) && c.SendText(password) && c.ReadU32(&result) &&
            c.ReadHeader(&h);
  if (code != nullptr) *code = ok ? result : 99;
  return ok && result == 0 ? h.length : 0;
}

void ReadUntilClosed(int fd, int waitMs, Exchange *x) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline is fixed at entry, and each poll waits only for the time that remains.
    if (left.count() <= 0) return;
    pollfd pfd = {fd, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // closed is set only on end of stream or reset; a time-out or other error leaves it false.
      x->closed = n == 0 || errno == ECONNRESET;
      return;
    }
    x->reply.append(buffer, static_cast<size_t>(n));
  }
}

Exchange SendAndHalfClose(int port, const std::string &bytes, int waitMs) {
  Exchange x;
  AuthClient c;
  if (!c.Connect(port)) return x;
  x.connected = true;
  // The server may close before taking everything; later bytes are lost.
  (void)c.SendText(bytes);
  // Shutting down only the write side sends end of stream while replies can still be read.
  shutdown(c.Socket(), SHUT_WR);
  ReadUntilClosed(c.Socket(), waitMs, &x);
  return x;
}

}  // namespace orvixtest
