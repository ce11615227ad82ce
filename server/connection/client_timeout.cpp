// The send and receive time-out of accepted client connections.
#include <climits>

#include "server/connection/connection.h"
#include "server/connection/connection_internal.h"

namespace {
int clientTimeoutSeconds = 0;
}  // namespace

void SetClientTimeout(int seconds) { clientTimeoutSeconds = seconds > 0 ? seconds : 0; }

int GetClientTimeout(void) { return clientTimeoutSeconds; }

int ClientTimeoutMillis(void) {
  if (clientTimeoutSeconds <= 0) return -1;
  // poll waits at most INT_MAX milliseconds; a longer setting is cut to that.
  if (clientTimeoutSeconds > INT_MAX / 1000) return INT_MAX;
  return clientTimeoutSeconds * 1000;
}
