// The listener, the accept of each request and the connection-level
// messages 1, 7 and 8.
#include "server/front/listener.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include "common/byteorder.h"
#include "common/strings.h"
#include "platform/sockets.h"
#include "server/connection/connection.h"
#include "server/connection/connection_internal.h"
#include "server/front/servermain.h"
#include "server/handlers/message_table.h"
#include "server/log/ringlog.h"
#include "server/users/sessions.h"

namespace {

struct ListenerState {
  // The listener socket as StopServer sees it. The mutex keeps a stop from
  // shutting down a descriptor number that was closed and handed out again.
  std::mutex mutex;
  int socket = -1;
  // A run of identical accept failures is reported once and slows the loop
  // down, so that a persistent error neither spins nor floods the log.
  int acceptFailures = 0;
  int lastAcceptErrno = 0;
  // The text RequestTimeText formed last, and the second it is for.
  time_t timeFormed = -1;
  char timeText[64] = {};
};

ListenerState g_listener;

void NumericHostText(const sockaddr_storage &address, char *out, size_t size) {
  socklen_t len = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  SocketNumericHost(reinterpret_cast<const sockaddr *>(&address), len, out, size);
}

// The wildcard address of the listener's family, as its reports name it.
void WildcardAddress(bool ipv6, int port, sockaddr_storage *address) {
  std::memset(address, 0, sizeof *address);
  if (ipv6) {
    sockaddr_in6 *in6 = reinterpret_cast<sockaddr_in6 *>(address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_any;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
  } else {
    sockaddr_in *in4 = reinterpret_cast<sockaddr_in *>(address);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_ANY);
    in4->sin_port = htons(static_cast<uint16_t>(port));
  }
}

void BackOffAfterAcceptFailure(void) {
  if (!IsServerRunning()) return;
  int shift = g_listener.acceptFailures < 7 ? g_listener.acceptFailures : 7;
  long millis = 10L << shift;
  if (millis > 1000) millis = 1000;
  timespec ts = {millis / 1000, (millis % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// The request time as the C library's asctime text (ending in a line
// feed), formed once per second: requests come far more often.
const char *RequestTimeText(time_t requestTime) {
  if (requestTime != g_listener.timeFormed) {
    tm local;
    localtime_r(&requestTime, &local);
    asctime_r(&local, g_listener.timeText);
    g_listener.timeFormed = requestTime;
  }
  return g_listener.timeText;
}

void AnswerDirectorySearch(OrvixConnection *conn, const OrvixMsgHeader &header) {
  unsigned char payload[kMaxDirectorySearchPayload];
  uint32_t n =
      header.length < sizeof payload ? header.length : static_cast<uint32_t>(sizeof payload);
  if (ReceiveBytes(conn, payload, n) != 0) return;
  ReportOrvixError("Can't directory search under windows yet!");
  SendReplyAndClose(conn, ReplyRejected);
}

void AnswerStopRequest(OrvixConnection *conn) {
  uint32_t ignored;
  if (!IsLoopbackAddress(conn->address)) {
    // Only a client on this machine may stop the server.
    ReportOrvixError("Stop request from %s refused", conn->hostName);
    if (ReceiveInt(conn, &ignored) == 0) SendReplyAndClose(conn, ReplyNotPermitted);
    return;
  }
  SetServerRunning(false);
  ReceiveInt(conn, &ignored);
  SendReplyAndClose(conn, ReplyAccepted);
}

}  // namespace

bool IsLoopbackAddress(const sockaddr_storage &address) {
  return SocketAddressIsLoopback(&address) == 1;
}

OrvixConnection *CreateListener(int port, int backlog) {
  if (port < 0 || port > 65535) {
    ReportOrvixError("Cannot create listener socket: SockErr %d", EINVAL);
    return nullptr;
  }
  OrvixConnection *listener = static_cast<OrvixConnection *>(calloc(1, sizeof(OrvixConnection)));
  if (listener == nullptr) {
    ReportOrvixError("Cannot allocate memory for OrvixConnection structure: WinErr %d", errno);
    return nullptr;
  }
  listener->socket = -1;
  int dual = 0;
  ListenerFailure failure = kListenerOk;
  int s = SocketOpenListener(port, nullptr, backlog, &dual, &failure);
  int err = errno;
  if (failure == kListenerSocketFailed) {
    ReportOrvixError("Cannot create listener socket: SockErr %d", err);
    free(listener);
    return nullptr;
  }
  ReportOrvixError(dual ? "Socket in dual IPv6/IPv4 mode" : "Socket in IPv4-only mode");
  WildcardAddress(dual != 0, port, &listener->address);
  NumericHostText(listener->address, listener->hostName, sizeof listener->hostName);
  if (s < 0) {
    if (failure == kListenerBindFailed)
      ReportOrvixError("Bind to %s failed: SockErr %d", listener->hostName, err);
    else
      ReportOrvixError("Cannot listen on port (backlog=%d): SockErr %d", backlog, err);
    free(listener);
    return nullptr;
  }
  listener->socket = s;
  {
    std::lock_guard<std::mutex> lock(g_listener.mutex);
    g_listener.socket = s;
  }
  g_listener.acceptFailures = 0;
  ReportOrvixError("Server active on %s", listener->hostName);
  return listener;
}

void ShutdownListener(void) {
  std::lock_guard<std::mutex> lock(g_listener.mutex);
  SocketShutdown(g_listener.socket);
}

void CloseListener(OrvixConnection *listener) {
  if (listener == nullptr) return;
  if (listener->socket >= 0) {
    std::lock_guard<std::mutex> lock(g_listener.mutex);
    SocketClose(&listener->socket);
    g_listener.socket = -1;
  }
  free(listener);
}

int AcceptRequest(OrvixConnection *listener, OrvixConnection *conn, OrvixMsgHeader *header,
                  std::string *logonUserName) {
  socklen_t len = sizeof conn->address;
  int s = SocketAccept(listener->socket, &conn->address, &len);
  if (s < 0) {
    int err = errno;
    if (g_listener.acceptFailures == 0 || err != g_listener.lastAcceptErrno)
      ReportOrvixError("Cannot accept call from client: SockErr %d\n", err);
    g_listener.lastAcceptErrno = err;
    g_listener.acceptFailures++;
    BackOffAfterAcceptFailure();
    return 0;
  }
  g_listener.acceptFailures = 0;
  conn->socket = s;
  // The whole receipt of the request shares one deadline, and its reply one
  // allowance; a stop leaves the client a short grace, no more.
  StartRequestReceipt();
  time_t requestTime = time(nullptr);
  NumericHostText(conn->address, conn->hostName, sizeof conn->hostName);
  SafeStringCopy(conn->clientName, conn->hostName, sizeof conn->clientName);
  SetLogRequestWords(0, 0);
  DbgTraceFiles(s);

  // The logon id and the header mostly arrive together, just after the
  // accept: one wait, then what is there of both is taken in one receive,
  // never a byte beyond them.
  unsigned char bytes[4 + kMsgHeaderSize];
  size_t got = 0;
  ssize_t r = SocketWaitDeadline(s, 0, RequestReceiptDeadline()) > 0
                  ? SocketRecvAtLeast(s, bytes, 4, sizeof bytes, &got, RequestReceiptDeadline())
                  : -1;
  if (r < 4) {
    ReportOrvixError("Cannot get user id from client: SockErr %d\n", r < 0 ? errno : 0);
    CloseConnection(conn);
    return 0;
  }
  conn->userId = GetLE32(bytes);
  // Every ring-log slot of the request names its user ("Unknown user"
  // without a session), and so do its spools.
  *logonUserName = GetLogonUserName(conn->userId);
  SetLogRequestUserName(logonUserName->c_str());

  size_t headerGot = got - 4;
  if (headerGot < kMsgHeaderSize) {
    size_t more = 0;
    r = SocketRecvExact(s, bytes + got, kMsgHeaderSize - headerGot, &more,
                        RequestReceiptDeadline());
    headerGot += more;
  }
  if (headerGot != kMsgHeaderSize) {
    ReportOrvixError("Cannot read message header: Got %d, SockErr %d\n",
                     r < 0 ? -1 : static_cast<int>(headerGot), r < 0 ? errno : 0);
    CloseConnection(conn);
    return 0;
  }
  *header = DecodeMsgHeader(bytes + 4);
  ReportOrvixError("Request from %s [%s] at %s -- MessageID: %d (0x%X), length %d\n",
                   conn->clientName, conn->hostName, RequestTimeText(requestTime),
                   static_cast<int>(header->messageId), header->messageId,
                   static_cast<int>(header->length));

  switch (header->messageId) {
    case kMsgServerCounter:
      SendMsgHeader(conn, kServerCounterReplyValue, 0);
      CloseConnection(conn);
      return 0;
    case kMsgDirectorySearch: AnswerDirectorySearch(conn, *header); return 0;
    case kMsgStopServer: AnswerStopRequest(conn); return 0;
    default: return 1;
  }
}
