// The administration and utility requests: questions about the caller and
// the users (8017 to 8021, 8041, 8043, 8044), groups (8059, 8060), server
// information (8030), client messages (8031), settings a client needs
// (8046, 8051, 8056), usage counters (8045, 8057), routes (8040), clearing
// completed entries (8025), and the obsolete and unimplemented ids (8012,
// 8013, 8034). Requests for administrators answer others {6000, 0} unless
// their comment says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/handlers/request.h"

struct AuthGroupRow;

// The size a client gives for the DisplayPreferences block: u32 76, then
// the 18 display words.
constexpr uint32_t kDisplayPreferencesSize = 76;
// The longest preferences block a client may announce.
constexpr uint32_t kMaxPreferencesLength = 4096;
// The most group rows a client may send at once (64 bytes each).
constexpr uint32_t kMaxGroupRows = 100000;

int IPObsoleteRequest(const RequestContext &request);
int IPGetAuthUsers(const RequestContext &request);
int IPAddAuthUser(const RequestContext &request);
int IPDeleteAuthUser(const RequestContext &request);
int IPUpdateAuthUser(const RequestContext &request);
int IPIsAdministrator(const RequestContext &request);
// 8025: the header length is the cut-off entry time.
int IPClearCompleted(const RequestContext &request);
int IPGetServerInfo(const RequestContext &request);
int IPClientMessage(const RequestContext &request);
int IPNotImplemented(const RequestContext &request);
int IPRouteExists(const RequestContext &request);
int IPGetUserLevel(const RequestContext &request);
int IPGetUserPreferences(const RequestContext &request);
int IPSetUserPreferences(const RequestContext &request);
// 8045: {2, days}, u32 users, then the counts of today and the stored
// days, newest first; {4, 0} when there are none.
int IPGetUPCData(const RequestContext &request);
int IPSetMinimumLogonLevel(const RequestContext &request);
int IPGetArchiveLogonDetails(const RequestContext &request);
int IPGetPWSecurityLevel(const RequestContext &request);
int IPIncGreenValues(const RequestContext &request);
// Groups: 8059 answers a non-administrator {6000, -2}, as does 8060.
int IPGetAuthUserGroups(const RequestContext &request);
int IPSetAuthUserGroups(const RequestContext &request);

// Validates and stores a new group table, then reads the groups again:
// the row count read, or -11 (n below 0, or no rows for n above 0), -12
// (a member that is not a user), -13 (a group named like a user), or the
// store's negative result - 20. Nothing is stored unless every row passes.
int SetUserGroups(const AuthGroupRow *rows, int n);

// The entry tables (the -c switch and message 8016): 0 when they exist
// afterwards, whether made now or before; else the store's negative code.
int CreateAuthTables(void);

// The name itself when it is not empty, else "User <n>", into buffer (size
// bytes, cut to fit) (message 8042).
void DefaultUserDataName(const char *name, int n, char *buffer, size_t size);
