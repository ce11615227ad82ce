// The listener, the accept of each request and the connection-level
// messages, which are answered here without a logon: 1 (the server
// counter), 7 (directory search, refused) and 8 (stop, from a loopback
// peer only).
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

#include "server/connection/connection.h"

// The value that answers the server-counter request (id 1).
constexpr uint32_t kServerCounterReplyValue = 274;

// The most of a directory-search payload that is read.
constexpr uint32_t kMaxDirectorySearchPayload = 1024;

// The listener binds every local address (dual-stack when it can).
OrvixConnection *CreateListener(int port, int backlog);
void CloseListener(OrvixConnection *listener);
// Stops a waiting accept from another thread: the listener is shut down but
// not closed; CloseListener closes it on the request thread.
void ShutdownListener(void);

// 1 when the run routine is to serve the request (conn, header and
// logonUserName filled, connection open); 0 when nothing is left to do
// (ids 1, 7 and 8 were answered here, or the accept or the read failed).
// logonUserName gets the user name of the logon id's session ("Unknown
// user" without one) as soon as the id is read; the ring log names the
// request's slots with the same name.
int AcceptRequest(OrvixConnection *listener, OrvixConnection *conn, OrvixMsgHeader *header,
                  std::string *logonUserName);

// True when the address is 127.0.0.0/8, ::1 or an IPv4-mapped loopback.
bool IsLoopbackAddress(const sockaddr_storage &address);
