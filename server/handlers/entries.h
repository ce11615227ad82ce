// The entry-changing requests: add an entry (8000, and 8063 with grid
// data), respond to it (8002, 8015 for a named recipient), remind (8004),
// move it to another route (8011), delete it (8014), change its user data,
// comment, other data, grid data and search fields (8022, 8023, 8035, 8036,
// 8047, 8048, 8058).
// Not built yet: their rows in message_table.cpp hold no handler, so each
// is answered as an unknown request.
#pragma once

#include "server/handlers/request.h"
