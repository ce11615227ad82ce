// Hand-over from the request loop to the request dispatch.
#pragma once

#include <cstdint>

#include "server/front/connection.h"

// Serves one request whose logon id and header have been read (any id but
// the connection-level 1, 7 and 8). Replies and closes the connection.
void DispatchRequest(OrvixConnection *conn, uint32_t logonId, const OrvixMsgHeader &header);
