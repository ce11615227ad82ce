// Send and receive primitives of the client framing.
#include "server/connection/connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "common/byteorder.h"
#include "platform/sockets.h"
#include "server/connection/connection_internal.h"

namespace {

ssize_t SendRetrying(int socket, const void *buffer, size_t n) {
  ssize_t r;
  do {
    r = send(socket, buffer, n, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return r;
}

constexpr uint32_t kSendPieceSize = 8000;

}  // namespace

ssize_t ReceiveAllRetrying(int socket, void *buffer, size_t n) {
  ssize_t r;
  do {
    r = recv(socket, buffer, n, MSG_WAITALL);
  } while (r < 0 && errno == EINTR);
  return r;
}

void EncodeMsgHeader(const OrvixMsgHeader &header, unsigned char out[kMsgHeaderSize]) {
  PutLE32(out, header.messageId);
  PutLE32(out + 4, header.length);
}

OrvixMsgHeader DecodeMsgHeader(const unsigned char in[kMsgHeaderSize]) {
  return OrvixMsgHeader{GetLE32(in), GetLE32(in + 4)};
}

int SendMsgHeader(OrvixConnection *conn, uint32_t code, uint32_t length) {
  unsigned char bytes[kMsgHeaderSize];
  EncodeMsgHeader(OrvixMsgHeader{code, length}, bytes);
  ssize_t sent = SendRetrying(conn->socket, bytes, sizeof bytes);
  if (sent != static_cast<ssize_t>(sizeof bytes)) {
    ReportOrvixError("Cannot send message header %d (0x%X) length %d: Sent %d, SockErr %d",
                     static_cast<int>(code), code, static_cast<int>(length), static_cast<int>(sent), errno);
    CloseConnection(conn);
    return -1;
  }
  return 0;
}

int SendReplyAndClose(OrvixConnection *conn, uint32_t code) {
  int r = SendMsgHeader(conn, code, 0);
  CloseConnection(conn);
  return r;
}

int SendInt(OrvixConnection *conn, uint32_t value) {
  if (conn == nullptr || conn->socket < 0) return -1;
  unsigned char bytes[4];
  PutLE32(bytes, value);
  ssize_t sent = SendRetrying(conn->socket, bytes, sizeof bytes);
  if (sent != static_cast<ssize_t>(sizeof bytes)) {
    ReportOrvixError("Cannot send integer: Got %d, SockErr %d", static_cast<int>(sent), errno);
    CloseConnection(conn);
    return -1;
  }
  return 0;
}

int SendBytes(OrvixConnection *conn, const void *buffer, uint32_t n) {
  if (conn == nullptr || conn->socket < 0) return -1;
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  uint32_t left = n;
  while (left > 0) {
    pollfd pfd = {conn->socket, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&pfd, 1, ClientTimeoutMillis());
    } while (ready < 0 && errno == EINTR);
    ssize_t sent = 0;
    if (ready == 0) errno = ETIMEDOUT;
    if (ready > 0) sent = SendRetrying(conn->socket, p, left < kSendPieceSize ? left : kSendPieceSize);
    if (ready <= 0 || sent < 1) {
      ReportOrvixError("Cannot send %d bytes: Got %d, SockErr %d", static_cast<int>(left),
                       ready <= 0 ? ready : static_cast<int>(sent), errno);
      CloseConnection(conn);
      return -1;
    }
    p += sent;
    left -= static_cast<uint32_t>(sent);
  }
  return 0;
}

int ReceiveBytes(OrvixConnection *conn, void *buffer, uint32_t n) {
  if (conn == nullptr || conn->socket < 0) return -1;
  unsigned char *p = static_cast<unsigned char *>(buffer);
  uint32_t left = n;
  while (left > 0) {
    ssize_t got;
    do {
      got = recv(conn->socket, p, left, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 1) {
      ReportOrvixError("Cannot receive %d bytes: Got %d, SockErr %d", static_cast<int>(left),
                       static_cast<int>(got), got == 0 ? 0 : errno);
      CloseConnection(conn);
      return -1;
    }
    p += got;
    left -= static_cast<uint32_t>(got);
  }
  return 0;
}

int ReceiveInt(OrvixConnection *conn, uint32_t *value) {
  unsigned char bytes[4];
  if (ReceiveBytes(conn, bytes, sizeof bytes) != 0) return -1;
  *value = GetLE32(bytes);
  return 0;
}

char *ReceiveString(OrvixConnection *conn, const OrvixMsgHeader &header) {
  // The length comes from the client: capped before length + 1 is formed.
  char *text = nullptr;
  if (header.length <= kMaxClientDataLength)
    text = static_cast<char *>(calloc(static_cast<size_t>(header.length) + 1, 1));
  if (text == nullptr) {
    ReportOrvixError("Cannot allocate buffer");
    CloseConnection(conn);
    return nullptr;
  }
  if (ReceiveBytes(conn, text, header.length) != 0) {
    free(text);
    return nullptr;
  }
  return text;
}

int ReceiveMsgHeader(OrvixConnection *conn, OrvixMsgHeader *header) {
  if (conn == nullptr || conn->socket < 0) return -1;
  unsigned char bytes[kMsgHeaderSize];
  ssize_t got = ReceiveAllRetrying(conn->socket, bytes, sizeof bytes);
  if (got != static_cast<ssize_t>(sizeof bytes)) {
    ReportOrvixError("Cannot receive OrvixMsgHeader: Got %d, SockErr %d", static_cast<int>(got),
                     got < 0 ? errno : 0);
    CloseConnection(conn);
    return -1;
  }
  *header = DecodeMsgHeader(bytes);
  if (header->messageId == ReplyRejected) {
    ReportOrvixError("Message rejected by server");
    CloseConnection(conn);
    return -1;
  }
  if (header->length == 0) CloseConnection(conn);
  return 0;
}

int CloseConnection(OrvixConnection *conn) {
  if (conn == nullptr || conn->socket < 0) return -1;
  SocketClose(&conn->socket);
  return 0;
}
