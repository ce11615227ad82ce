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

// LogonResultCode values the logon routines write.
constexpr uint32_t LogonUserUnknown = 1;
constexpr uint32_t LogonTableFull = 2;
constexpr uint32_t LogonNoUserList = 4;
constexpr uint32_t LogonRefreshFailed = 5;
constexpr uint32_t LogonLevelTooLow = 8;

struct LogonSession {
  uint32_t logonId;         // never 0 for a live entry
  uint32_t uid;
  char sessionKey[16];      // "%08X" of the user's login-server session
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
