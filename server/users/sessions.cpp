/*
 * Keeps the fixed table of logged-on sessions and runs the two logon paths. Both paths refresh the
 * user's record, check the uid and level against the minimum, make room by logging off the oldest
 * session, and append an entry with a fresh random logon id. The password path first logs on at
 * the login server and keeps that session's key, which a later logoff or a failed append ends
 * there. InitLogonSessions must run before any logon.
 */
#include "server/users/sessions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "common/logline.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/keyvorn/keyvorn_wire.h"
#include "server/users/users.h"

namespace {

struct SessionsState {
  LogonSession *table = nullptr;
  int count = 0;
  int minimumLevel = 0;
};

SessionsState g_state;

// Scans only the live entries, from 0 to count.
bool IsLiveId(uint32_t id) {
  for (int i = 0; i < g_state.count; ++i)
    if (g_state.table[i].logonId == id) return true;
  return false;
}

int FindSessionIndex(uint32_t logonId) {
  // Id 0 is never live, so it is rejected without a scan.
  if (logonId == 0 || g_state.table == nullptr) return -1;
  for (int i = 0; i < g_state.count; ++i)
    if (g_state.table[i].logonId == logonId) return i;
  return -1;
}

// Steps shared by both logons once the user's record is fresh: uid, level
// and room. Gives the uid, or 0 with the code set. The table is not touched.
uint32_t CheckUidAndLevel(const char *userName, uint32_t *code) {
  uint32_t uid = GetUIDByName(userName);
  if (uid == 0) {
    *code = LogonUserUnknown;
    return 0;
  }
  // The bonus of 1000 puts every administrator above any allowed minimum (at most 999); with a
  // minimum of 5, a non-administrator of level 3 is refused.
  int level = GetUserLevel(uid) + (IsAdministrator(uid) ? kAdministratorLevelBonus : 0);
  if (level < g_state.minimumLevel) {
    *code = LogonLevelTooLow;
    return 0;
  }
  return uid;
}

// Makes room when the table is full by logging off the oldest session.
bool MakeRoom() {
  // LogoffAuthUser removes the entry and shifts the rest down; if it fails, the count stays at
  // capacity and false is returned.
  if (g_state.count >= kSessionCapacity) LogoffAuthUser(FindOldestSession());
  return g_state.count < kSessionCapacity;
}

uint32_t AddSession(uint32_t uid, const char *key, int atKeyvorn, const char *userName) {
  WriteLogMessage(0, "User %s has just logged on", userName);
  // The caller must have made room, since count indexes the next free slot.
  LogonSession &s = g_state.table[g_state.count];
  memset(&s, 0, sizeof s);
  s.uid = uid;
  s.logonId = NewLogonId();
  // The clock is cut to 32 bits.
  s.logonTime = static_cast<uint32_t>(ClockNow());
  s.loggedOnAtKeyvorn = atKeyvorn;
  // snprintf keeps at most 15 characters and the terminator.
  if (key != nullptr) snprintf(s.sessionKey, sizeof s.sessionKey, "%s", key);
  ++g_state.count;
  return s.logonId;
}

void EndKeyvornSession(const char *sessionKey) {
  char sid[16];
  // Ends the login-server session only when the key converts to SID text.
  if (SessionKeyToSIDText(sessionKey, sizeof sid, sid) == 0) OrvixOtherLogoff(sid);
}

// False, and logged, before InitLogonSessions has made the table.
bool SessionTableReady() {
  if (g_state.table != nullptr) return true;
  WriteLogMessage(1, "Critical error missing logged on users list");
  return false;
}

}  // namespace

int InitLogonSessions() {
  free(g_state.table);
  g_state.count = 0;
  g_state.table = static_cast<LogonSession *>(calloc(kSessionCapacity, sizeof(LogonSession)));
  return g_state.table ? 0 : -1;
}

void FreeLogonSessions() {
  free(g_state.table);
  g_state.table = nullptr;
  g_state.count = 0;
  g_state.minimumLevel = 0;
}

int GetLogonSessionCount() { return g_state.count; }
const LogonSession *GetLogonSessions() { return g_state.table; }

uint32_t NewLogonId() {
  for (;;) {
    uint32_t id = RandomU32();
    // Draws until the id is non-zero and not held by any of the at most 50 live entries.
    if (id != 0 && !IsLiveId(id)) return id;
  }
}

uint32_t FindOldestSession() {
  if (g_state.table == nullptr || g_state.count == 0) return 0;
  int oldest = 0;
  for (int i = 1; i < g_state.count; ++i)
    if (g_state.table[i].logonTime < g_state.table[oldest].logonTime) oldest = i;
  return g_state.table[oldest].logonId;
}

int SetMinimumLogonLevel(int level) {
  // The unsigned cast rejects negatives along with values above 999: -1 becomes 4294967295.
  if (static_cast<unsigned>(level) > static_cast<unsigned>(kMaxMinimumLogonLevel)) return -1;
  g_state.minimumLevel = level;
  return 0;
}

int GetMinimumLogonLevel() { return g_state.minimumLevel; }

int SessionKeyToSIDText(const char *sessionKey, int size, char *text) {
  if (sessionKey == nullptr || text == nullptr || size < 1) return OrvixErrInvalidParameter;
  // Parses the key as hex; text that is not hex gives 0.
  uint32_t v = static_cast<uint32_t>(strtoul(sessionKey, nullptr, 16));
  char sid[9];
  // Bytes are written low first: key "12345678" gives v 0x12345678 and SID "78563412".
  snprintf(sid, sizeof sid, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
           v >> 24);
  snprintf(text, size_t(size), "%s", sid);
  return 0;
}

int CheckUserAtLoginServer(const char *userName, const char *password, char *sessionKey) {
  int index = FindUserIndexByName(userName, GetUserArray());
  if (index < 0) return -1;
  if (OrvixOtherLogon(userName, password, sessionKey) != 0) return -1;
  // The uid as an int, or -1 for a name not in the list or a failed login-server logon.
  return static_cast<int>(GetUserArray()[index].uid);
}

uint32_t LogonAuthUser(const char *userName, const char *password, uint32_t *code) {
  if (userName == nullptr || userName[0] == '\0') {
    WriteLogMessage(1, "Missing user name for logon");
    return 0;
  }
  if (!SessionTableReady()) return 0;
  if (password == nullptr) password = "";
  if (GetUserArray() == nullptr) {
    // The fallback account works only with no user list, when both name and password match and
    // nobody is logged on.
    bool fallback = strcasecmp(userName, GetFallbackAccountName()) == 0 &&
                    strcasecmp(password, GetFallbackAccountPassword()) == 0 && g_state.count == 0;
    if (!fallback) {
      *code = LogonNoUserList;
      return 0;
    }
    BuildFallbackUserList();
  }
  // The record is refreshed before the uid and level checks, so they see current data.
  if (UpdateUserDetails(userName, ServerEnvironment()) < 0) {
    *code = LogonRefreshFailed;
    return 0;
  }
  uint32_t uid = CheckUidAndLevel(userName, code);
  if (uid == 0) return 0;
  // The password is checked before anyone is evicted: a wrong password
  // must never log another user off.
  char key[16] = {0};
  if (CheckUserAtLoginServer(userName, password, key) == -1) {
    *code = LogonUserUnknown;
    return 0;
  }
  if (!MakeRoom()) {
    // The login-server session opened above is ended, since no entry will hold its key.
    EndKeyvornSession(key);
    *code = LogonTableFull;
    return 0;
  }
  return AddSession(uid, key, 1, userName);
}

uint32_t LogonAuthUserBySID(const char *sidText, uint32_t *code) {
  if (sidText == nullptr) {
    WriteLogMessage(1, "Missing SID for logon");
    return 0;
  }
  if (!SessionTableReady()) return 0;
  char userName[64] = {0};
  // This path takes no password and keeps no key; the entry's flag is 0, so its logoff does not
  // touch the login server.
  if (GetUserNameFromSIDStr(sidText, userName, sizeof userName) != 0) {
    *code = LogonUserUnknown;
    return 0;
  }
  if (UpdateUserDetails(userName, ServerEnvironment()) < 0) {
    *code = LogonRefreshFailed;
    return 0;
  }
  if (GetUserArray() == nullptr) {
    *code = LogonNoUserList;
    return 0;
  }
  uint32_t uid = CheckUidAndLevel(userName, code);
  if (uid == 0) return 0;
  if (!MakeRoom()) {
    *code = LogonTableFull;
    return 0;
  }
  return AddSession(uid, nullptr, 0, userName);
}

int LogoffAuthUser(uint32_t logonId) {
  WriteLogMessage(0, "Entered LogoffAuthUser");
  int index = FindSessionIndex(logonId);
  if (index < 0) {
    WriteLogMessage(1, "Invalid unique logon id given to Logoff Auth User");
    return -1;
  }
  // The login server is logged off before the entry is removed; if the key cannot be converted, -1
  // is returned and the entry stays.
  if (g_state.table[index].loggedOnAtKeyvorn) {
    WriteLogMessage(0, "About to logoff Keyvorn");
    char sid[16];
    if (SessionKeyToSIDText(g_state.table[index].sessionKey, sizeof sid, sid) != 0) {
      WriteLogMessage(1, "Unable to get dword string when trying to logoff a user");
      return -1;
    }
    OrvixOtherLogoff(sid);
  }
  // Later entries shift down to keep logon order, and the freed last slot is zeroed so unused
  // slots stay empty.
  memmove(&g_state.table[index], &g_state.table[index + 1],
          sizeof(LogonSession) * size_t(g_state.count - index - 1));
  --g_state.count;
  memset(&g_state.table[g_state.count], 0, sizeof(LogonSession));
  return 0;
}

uint32_t GetUIDFromLogonId(uint32_t logonId) {
  int index = FindSessionIndex(logonId);
  return index < 0 ? 0 : g_state.table[index].uid;
}

AuthUser *GetLogonUser(uint32_t logonId) {
  int index = FindSessionIndex(logonId);
  return index < 0 ? nullptr : FindUserByUID(g_state.table[index].uid);
}

const char *GetLogonUserName(uint32_t logonId) {
  AuthUser *u = GetLogonUser(logonId);
  return u ? u->userName : "Unknown user";
}
