// The time-out of accepted client connections, and the one deadline of
// the receipt of each request.
#include <climits>

#include "platform/sockets.h"
#include "server/connection/connection.h"
#include "server/connection/connection_internal.h"

namespace {
int clientTimeoutSeconds = 0;
// Set at each accept; until the first, no limit.
SocketDeadline requestDeadline = {-1, false, 0};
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
  requestDeadline = SocketDeadlineAfter(ClientTimeoutMillis(), false);
}
