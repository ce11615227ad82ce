// What every request handler receives: one request context, filled by the
// dispatcher once the request's logon id and header have been read.
#pragma once

#include <cstdint>

#include "server/connection/connection.h"

struct AuthUser;

struct RequestContext {
  OrvixConnection *conn;  // open; the handler replies and closes it
  OrvixMsgHeader header;  // the request's id and length
  uint32_t logonId;       // as the client sent it
  uint32_t uid;           // the caller's user id; 0 before a logon
  // The caller's record as the logon check found it, in a copy that lives
  // while the handler runs (a reload of the users, 8017, frees the array
  // the loaded records are in); nullptr before a logon.
  const AuthUser *user;
  // The user name of the logon id's session as the listener read it when
  // the request came ("Unknown user" without a session): the name the ring
  // log gives the request, and the ActionedBy of its spools.
  const char *logonUserName;
};

// A handler replies and closes the connection itself: 0 when it replied,
// -1 when it stopped on a failure (the connection is then closed already).
using RequestHandler = int (*)(const RequestContext &request);
