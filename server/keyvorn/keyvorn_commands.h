// The commands the server sends to the Keyvorn login server. Each stores its
// result as the last result code (KeyvornState().lastResult). Texts that a
// routine returns are malloc'd; the caller frees them.
#pragma once

#include <cstdint>

// Type-1 logon; on 0 the session id is held as the server's own.
uint32_t OrvixInternalLogon(const char *user, const char *password);
// Type-6 logon of one of the server's users; on 0 keyText (>= 9 bytes)
// holds the new session id as "%08X". The server's own session id stays.
uint32_t OrvixOtherLogon(const char *user, const char *password, char *keyText);
// The log-off of the server's own session at shut-down: tried even after a
// stop signal, within kKeyvornShutdownLogoffTimeoutMs.
uint32_t OrvixLogoff();
uint32_t OrvixIncrementGreenDataValue(const char *name, uint32_t a, uint32_t b, uint32_t c);
// 0 and the name (empty when none came); 13 when it does not fit; size >= 16.
uint32_t GetUserNameFromSIDStr(const char *sidText, char *name, int size);
char *OrvixGetUserXML(const char *user, uint32_t *error);
char *OrvixGetAppUsersXML(const char *environment, const char *application, uint32_t *error);
uint32_t OrvixSetUserAppValue(const char *user, const char *environment, const char *application,
                              const char *valueName, const char *value);
uint32_t OrvixOtherLogoff(const char *sidText);
// The host text (empty and port 0 when none is known); nullptr with *error
// on failure. port is required.
char *OrvixFindServer(const char *environment, const char *application, const char *instance,
                      uint32_t *port, uint32_t *error);
