// The time-out of accepted client connections: the one deadline of the
// receipt of each request, and the one allowance of its reply.
#include <climits>
#include <cstddef>

#include <sys/types.h>

#include "platform/sockets.h"
#include "server/connection/connection.h"
#include "server/connection/connection_internal.h"

namespace {
int clientTimeoutSeconds = 0;
// Set at each accept; until the first, no limit.
SocketDeadline requestDeadline = {-1, false, 0, 0};
// What is left of the reply's allowance (-1: no limit), and the deadline of
// the latest send: once nothing is left, that one has passed, and the next
// send that would wait fails at once.
int replyLeftMs = -1;
SocketDeadline replyDeadline = {-1, false, 0, 0};
}  // namespace

void SetClientTimeout(int seconds) { clientTimeoutSeconds = seconds > 0 ? seconds : 0; }

int ClientTimeoutMillis(void) {
  if (clientTimeoutSeconds <= 0) return -1;
  // poll waits at most INT_MAX milliseconds; a longer setting is cut to that.
  if (clientTimeoutSeconds > INT_MAX / 1000) return INT_MAX;
  return clientTimeoutSeconds * 1000;
}

const SocketDeadline *RequestReceiptDeadline(void) { return &requestDeadline; }

void StartRequestReceipt(void) {
  // A stop of the server leaves the client kClientStopGraceMs to finish,
  // also when it came before these waits began: the request in progress
  // completes, but no client holds up the stop.
  requestDeadline = SocketRunDeadlineAfter(ClientTimeoutMillis(), kClientStopGraceMs);
  replyLeftMs = ClientTimeoutMillis();
}

ssize_t SendToClient(int socket, const void *bytes, size_t n, size_t *sent) {
  if (replyLeftMs != 0) replyDeadline = SocketRunDeadlineAfter(replyLeftMs, kClientStopGraceMs);
  ssize_t r = SocketSendAll(socket, bytes, n, sent, &replyDeadline);
  // The time the sends take is what counts; the work between them does not.
  if (replyLeftMs > 0) replyLeftMs = SocketDeadlineLeftMs(&replyDeadline);
  return r;
}
