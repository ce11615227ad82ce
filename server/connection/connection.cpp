// Send and receive primitives of the client framing.
#include "server/connection/connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/byteorder.h"
#include "platform/sockets.h"
#include "server/connection/connection_internal.h"
#include "server/connection/connection_state.h"

namespace {

constexpr uint32_t kSendPieceSize = 8000;

}  // namespace

// The connection layer's one state record: the client time-out, the request's receipt deadline,
// the reply's allowance and the reporter's application name, shared by client_timeout.cpp and
// orvixerror.cpp.
ConnectionState g_connection;

// Little-endian, messageId in bytes 0 to 3 and length in bytes 4 to 7: {2, 5} becomes 02 00 00 00
// 05 00 00 00.
void EncodeMsgHeader(const OrvixMsgHeader &header, unsigned char out[kMsgHeaderSize]) {
  PutLE32(out, header.messageId);
  PutLE32(out + 4, header.length);
}

OrvixMsgHeader DecodeMsgHeader(const unsigned char in[kMsgHeaderSize]) {
  return OrvixMsgHeader{GetLE32(in), GetLE32(in + 4)};
}

// Goes through SendToClient, so the header's send time counts against the reply's one allowance
// like every other send of the request.
int SendMsgHeader(OrvixConnection *conn, uint32_t code, uint32_t length) {
  unsigned char bytes[kMsgHeaderSize];
  EncodeMsgHeader(OrvixMsgHeader{code, length}, bytes);
  size_t sent = 0;
  if (SendToClient(conn->socket, bytes, sizeof bytes, &sent) !=
      static_cast<ssize_t>(sizeof bytes)) {
    ReportOrvixError("Cannot send message header %d (0x%X) length %d: Sent %d, SockErr %d",
                     static_cast<int>(code), code, static_cast<int>(length), static_cast<int>(sent),
                     errno);
    CloseConnection(conn);
    return -1;
  }
  return 0;
}

// The connection is closed whether or not the header went out; the result is the send's result.
int SendReplyAndClose(OrvixConnection *conn, uint32_t code) {
  int r = SendMsgHeader(conn, code, 0);
  CloseConnection(conn);
  return r;
}

int SendInt(OrvixConnection *conn, uint32_t value) {
  if (conn == nullptr || conn->socket < 0) return -1;
  unsigned char bytes[4];
  PutLE32(bytes, value);
  size_t sent = 0;
  if (SendToClient(conn->socket, bytes, sizeof bytes, &sent) !=
      static_cast<ssize_t>(sizeof bytes)) {
    ReportOrvixError("Cannot send integer: Got %d, SockErr %d", static_cast<int>(sent), errno);
    CloseConnection(conn);
    return -1;
  }
  return 0;
}

// An n of 0 sends nothing and gives 0. 20000 bytes go as three SendToClient calls of 8000, 8000
// and 4000 bytes.
int SendBytes(OrvixConnection *conn, const void *buffer, uint32_t n) {
  if (conn == nullptr || conn->socket < 0) return -1;
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  uint32_t left = n;
  while (left > 0) {
    // Pieces of at most 8000 bytes, all within the reply's one allowance.
    uint32_t piece = left < kSendPieceSize ? left : kSendPieceSize;
    size_t sent = 0;
    if (SendToClient(conn->socket, p, piece, &sent) != static_cast<ssize_t>(piece)) {
      ReportOrvixError("Cannot send %d bytes: Got %d, SockErr %d", static_cast<int>(left - sent),
                       -1, errno);
      CloseConnection(conn);
      return -1;
    }
    p += piece;
    left -= piece;
  }
  return 0;
}

// A short receive fails, whether the peer closed, an error occurred or the receipt deadline
// passed. The report gives the bytes still missing, n - got.
int ReceiveBytes(OrvixConnection *conn, void *buffer, uint32_t n) {
  if (conn == nullptr || conn->socket < 0) return -1;
  // Every receive of a request shares the one deadline of its receipt.
  size_t got = 0;
  ssize_t r = SocketRecvExact(conn->socket, buffer, n, &got, RequestReceiptDeadline());
  if (r != static_cast<ssize_t>(n)) {
    ReportOrvixError("Cannot receive %d bytes: Got %d, SockErr %d", static_cast<int>(n - got),
                     r < 0 ? -1 : 0, r < 0 ? errno : 0);
    CloseConnection(conn);
    return -1;
  }
  return 0;
}

// On failure *value is left unchanged.
int ReceiveInt(OrvixConnection *conn, uint32_t *value) {
  unsigned char bytes[4];
  if (ReceiveBytes(conn, bytes, sizeof bytes) != 0) return -1;
  *value = GetLE32(bytes);
  return 0;
}

// calloc zero-fills, so the terminator is already in place after the bytes are received; a length
// of 0 gives an empty text. A refused length is reported and closed the same way as a failed
// allocation.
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

// Reads under the same receipt deadline as the request's other receives, so the logon id, the
// header and the items share one time limit.
int ReceiveMsgHeader(OrvixConnection *conn, OrvixMsgHeader *header) {
  if (conn == nullptr || conn->socket < 0) return -1;
  unsigned char bytes[kMsgHeaderSize];
  size_t got = 0;
  ssize_t r = SocketRecvExact(conn->socket, bytes, sizeof bytes, &got, RequestReceiptDeadline());
  if (r != static_cast<ssize_t>(sizeof bytes)) {
    ReportOrvixError("Cannot receive OrvixMsgHeader: Got %d, SockErr %d",
                     r < 0 ? -1 : static_cast<int>(got), r < 0 ? errno : 0);
    CloseConnection(conn);
    return -1;
  }
  *header = DecodeMsgHeader(bytes);
  if (header->messageId == ReplyRejected) {
    ReportOrvixError("Message rejected by server");
    CloseConnection(conn);
    return -1;
  }
  // The decoded header is still returned, so the caller must check the length itself before it
  // sends or receives more on this connection.
  if (header->length == 0) CloseConnection(conn);
  return 0;
}

// SocketClose gets the socket's address so that it can mark it closed; a second close, or a close
// of a null connection, gives -1.
int CloseConnection(OrvixConnection *conn) {
  if (conn == nullptr || conn->socket < 0) return -1;
  SocketClose(&conn->socket);
  return 0;
}
