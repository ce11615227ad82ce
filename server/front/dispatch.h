// Request dispatch: the logon check and the call of each request's handler,
// both read from the message table (server/handlers/message_table.h).
#pragma once

#include <cstdint>

#include "server/connection/connection.h"

// Serves one request whose logon id and header have been read (any id but
// the connection-level 1, 7 and 8). Replies and closes the connection.
// Ids served without a logon go to their handler at once; every other id
// needs a session ({6000, 1} without one, {2, 1} with one), then the usage
// day is rolled, changed rules are reloaded and the id's handler is called
// with a copy of its user's record (the acting user of whatever the request
// audits): a hole, an id outside the table or a row without a handler gets
// {3, 0}. logonUserName, the session's user name as the listener read it,
// goes to the handler with the request (its spools' ActionedBy).
void DispatchRequest(OrvixConnection *conn, uint32_t logonId, const OrvixMsgHeader &header,
                     const char *logonUserName);
