// Small pieces every request family uses.
#pragma once

#include <cstdint>

#include "server/connection/connection.h"

struct AuthUser;

// Sends the reply header {code, value} and closes the connection: 0, or -1
// when the send failed (the connection is closed then too).
int ReplyAndClose(OrvixConnection *conn, uint32_t code, int32_t value);

// The caller's record: the last loaded user with that uid (a list may hold
// one uid twice; the later record is the one a client sees), or nullptr.
AuthUser *FindCallerRecord(uint32_t uid);
