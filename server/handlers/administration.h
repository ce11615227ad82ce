// The administration and utility requests: questions about the caller and
// the users (8017 to 8021, 8041, 8043, 8044), groups (8059, 8060), server
// information (8030), client messages (8031), settings a client needs
// (8046, 8051, 8056), usage counters (8045, 8057), routes (8040), clearing
// completed entries (8025), and the obsolete and unimplemented ids (8012,
// 8013, 8034).
// Not built yet: their rows in message_table.cpp hold no handler, so each
// is answered as an unknown request.
#pragma once

#include "server/handlers/request.h"
