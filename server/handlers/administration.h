// The administration and utility requests: questions about the caller and
// the users (8017 to 8021, 8041, 8043, 8044), groups (8059, 8060), server
// information (8030), client messages (8031), settings a client needs
// (8046, 8051, 8056), usage counters (8045, 8057), routes (8040), clearing
// completed entries (8025), and the obsolete and unimplemented ids (8012,
// 8013, 8034).
// The requests are not built yet: their rows in message_table.cpp hold no
// handler, so each is answered as an unknown request. The two routines
// below, which other requests and the -c switch use, are.
#pragma once

#include "server/handlers/request.h"

// Creates the current-entries and history tables without looking whether
// they exist: 0, or the store's negative code (a table that exists fails).
int CreateAuthTables(void);

// The name itself when it is neither null nor empty, else "User <n>": a
// buffer of this routine that the next call overwrites.
const char *DefaultUserDataName(const char *name, int n);
