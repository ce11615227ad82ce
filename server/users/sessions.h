// The table of logged-on clients: kSessionCapacity LogonSession entries,
// live entries first, in the order of their logons. A logon appends; a
// logoff removes its entry and moves the later ones down. Only the request
// thread touches it.
#pragma once

#include <cstdint>

#include "server/users/auth_user.h"

constexpr int kSessionCapacity = 50;
constexpr int kMaxMinimumLogonLevel = 999;
constexpr int kAdministratorLevelBonus = 1000;

// The u32 that every logon reply sends before its reply header. The logon
// routines write all but LogonNameNotServed, the answer to a logon by a
// name alone.
enum LogonResultCode : uint32_t {
  LogonOk = 0,
  LogonUserUnknown = 1,
  LogonTableFull = 2,
  LogonNameNotServed = 3,
  LogonNoUserList = 4,
  LogonRefreshFailed = 5,
  LogonLevelTooLow = 8,
};

struct LogonSession {
  uint32_t logonId;  // never 0 for a live entry
  uint32_t uid;
  char sessionKey[16];  // "%08X" of the user's login-server session
  int32_t loggedOnAtKeyvorn;
  uint32_t logonTime;
};

// Allocates the table (zero-filled): 0, or -1.
int InitLogonSessions();
void FreeLogonSessions();
int GetLogonSessionCount();
const LogonSession *GetLogonSessions();

uint32_t LogonAuthUser(const char *userName, const char *password, uint32_t *code);
uint32_t LogonAuthUserBySID(const char *sidText, uint32_t *code);
int LogoffAuthUser(uint32_t logonId);
uint32_t GetUIDFromLogonId(uint32_t logonId);
AuthUser *GetLogonUser(uint32_t logonId);
const char *GetLogonUserName(uint32_t logonId);
uint32_t FindOldestSession();
// Unpredictable (system random source), non-zero, unique among live ones.
uint32_t NewLogonId();
int SetMinimumLogonLevel(int level);
int GetMinimumLogonLevel();
int CheckUserAtLoginServer(const char *userName, const char *password, char *sessionKey);
int SessionKeyToSIDText(const char *sessionKey, int size, char *text);
