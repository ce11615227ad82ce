// The caller's own record among the loaded users.
#pragma once

#include <cstdint>

struct AuthUser;

// The last loaded user with that uid (a list may hold one uid twice; the
// later record is the one a client sees), or nullptr.
AuthUser *FindCallerRecord(uint32_t uid);
