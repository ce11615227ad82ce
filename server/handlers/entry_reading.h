// The entry-reading requests: current entries (8001; packed 8038 and 8064,
// which the header's id tells apart), history (8008, 8010), other data
// (8065), grid data (8049), default user-data names (8042), and the
// creation of the entry tables (8016).
// Not built yet: their rows in message_table.cpp hold no handler, so each
// is answered as an unknown request.
#pragma once

#include "server/handlers/request.h"
