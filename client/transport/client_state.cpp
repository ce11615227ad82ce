/*
 * Defines the one session record, constant-initialised with empty host, port "31450" and internal
 * logon type, plus helpers that set the last error code and free the heap caches.
 */
#include "client/transport/client_state.h"

#include <cstdlib>

#include "client/include/zentrel.h"

ClientState g_client = {"",  "31450", LogonTypeInternal,
                        0,   "",      "",
                        "",  0,       0,
                        {0}, 0,       0,
                        0,   0,       {{nullptr, nullptr, nullptr}, nullptr, nullptr}};

int SetLastErrorCode(int code, int value) {
  g_client.lastError = code;
  return value;
}

void FreeUserXMLCache() {
  free(g_client.caches.userXml);
  free(g_client.caches.userXmlOwner);
  // Nulling the pointers means a repeated call frees only null pointers.
  g_client.caches.userXml = nullptr;
  g_client.caches.userXmlOwner = nullptr;
}

void FreeSessionCaches() {
  for (char *&text : g_client.caches.details) {
    free(text);
    text = nullptr;
  }
  FreeUserXMLCache();
}
