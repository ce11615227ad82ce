// The time-out of accepted client connections: the one deadline of the
// receipt of each request, and the one allowance of its reply.
#include <climits>
#include <cstddef>

#include <sys/types.h>

#include "platform/sockets.h"
#include "server/connection/connection.h"
#include "server/connection/connection_internal.h"
#include "server/connection/connection_state.h"

void SetClientTimeout(int seconds) {
  g_connection.clientTimeoutSeconds = seconds > 0 ? seconds : 0;
}

int ClientTimeoutMillis(void) {
  if (g_connection.clientTimeoutSeconds <= 0) return -1;
  // poll waits at most INT_MAX milliseconds; a longer setting is cut to that.
  if (g_connection.clientTimeoutSeconds > INT_MAX / 1000) return INT_MAX;
  return g_connection.clientTimeoutSeconds * 1000;
}

const SocketDeadline *RequestReceiptDeadline(void) { return &g_connection.requestDeadline; }

void StartRequestReceipt(void) {
  // A stop of the server leaves the client kClientStopGraceMs to finish,
  // also when it came before these waits began: the request in progress
  // completes, but no client holds up the stop.
  g_connection.requestDeadline = SocketRunDeadlineAfter(ClientTimeoutMillis(), kClientStopGraceMs);
  g_connection.replyLeftMs = ClientTimeoutMillis();
}

ssize_t SendToClient(int socket, const void *bytes, size_t n, size_t *sent) {
  ConnectionState &state = g_connection;
  if (state.replyLeftMs != 0)
    state.replyDeadline = SocketRunDeadlineAfter(state.replyLeftMs, kClientStopGraceMs);
  ssize_t r = SocketSendAll(socket, bytes, n, sent, &state.replyDeadline);
  // The time the sends take is what counts; the work between them does not.
  if (state.replyLeftMs > 0) state.replyLeftMs = SocketDeadlineLeftMs(&state.replyDeadline);
  return r;
}
