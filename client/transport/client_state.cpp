#include "client/transport/client_state.h"

#include "client/include/zentrel.h"

ClientState g_client = {"", "31450", LogonTypeInternal, 0, "", "", "", 0, 0, {0}, 0, 0, 0, 0};

int SetLastErrorCode(int code, int value) {
  g_client.lastError = code;
  return value;
}
