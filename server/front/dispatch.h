// Request dispatch: the logon check, the pre-logon requests (6003 logon,
// 6004 logoff, 6006 logon by session id, 6007 environment name, 8050 logon
// by name alone, never served) and the table of message ids 8000 to 8065.
#pragma once

#include <cstdint>

#include "server/connection/connection.h"
#include "server/users/auth_user.h"

constexpr uint32_t kFirstClientRequestId = 8000;
constexpr uint32_t kLastClientRequestId = 8065;
constexpr uint32_t kNameLogonId = 8050;
constexpr uint32_t kLogonRequestId = 6003;
constexpr uint32_t kLogoffRequestId = 6004;
constexpr uint32_t kSIDLogonRequestId = 6006;
constexpr uint32_t kGetEnvRequestId = 6007;
// The longest password length a client may announce.
constexpr uint32_t kMaxPasswordLength = 4096;

// Every handler of the table: (connection, request header, user id).
using ClientRequestHandler = int (*)(OrvixConnection *conn, const OrvixMsgHeader &header,
                                     uint32_t uid);

// Serves one request whose logon id and header have been read (any id but
// the connection-level 1, 7 and 8). Replies and closes the connection.
void DispatchRequest(OrvixConnection *conn, uint32_t logonId, const OrvixMsgHeader &header);

// After the logon check: prepares the request and calls the id's handler;
// a hole, an id outside the table or an unset handler gets {3, 0}.
int DispatchClientRequest(OrvixConnection *conn, const OrvixMsgHeader &header, uint32_t uid);

// The areas that own the handlers put them into the table by id (0, or -1
// for an id outside 8000 to 8065, 8050 and the holes).
int SetClientRequestHandler(uint32_t id, ClientRequestHandler handler);

// Steps run before every dispatched request (rolling the usage day,
// reloading changed rules) once their areas exist.
using DispatchPreparation = void (*)(void);
void SetDispatchPreparation(DispatchPreparation rollUsageDay, DispatchPreparation checkRules);

// The user of the request being dispatched (never nullptr while a handler
// runs); pre-logon requests leave it as it was.
AuthUser *GetCurrentRequestUser();
void SetCurrentRequestUser(AuthUser *user);

int IPLogon(OrvixConnection *conn, const OrvixMsgHeader &header);
int IPLogoff(OrvixConnection *conn, const OrvixMsgHeader &header);
int IPSIDLogon(OrvixConnection *conn, const OrvixMsgHeader &header);
int IPGetEnv(OrvixConnection *conn, const OrvixMsgHeader &header);
int IPNameLogon(OrvixConnection *conn, const OrvixMsgHeader &header);
