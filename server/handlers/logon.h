// The logon and session family: the requests served without a logon (6003
// logon, 6004 logoff, 6006 logon by session id, 6007 environment name, 8050
// logon by name alone, never served).
#pragma once

#include <cstdint>

#include "server/handlers/request.h"

// The longest password length a client may announce.
constexpr uint32_t kMaxPasswordLength = 4096;

int IPLogon(const RequestContext &request);
int IPLogoff(const RequestContext &request);
int IPSIDLogon(const RequestContext &request);
int IPGetEnv(const RequestContext &request);
int IPNameLogon(const RequestContext &request);
