// The one session of the process with the login server: where it goes,
// who is logged on, the session id, the last error code and the session
// caches of the current user.
#pragma once

#include <cstdint>

constexpr int kClientTextSize = 256;
constexpr uint32_t kMaxSidLength = 1024;
constexpr int kCurUserDetailCount = 3;

// Texts kept between calls for the current session; each is a heap copy
// (free()) or none.
struct SessionCaches {
  char *details[kCurUserDetailCount];  // the three current-user details
  char *userXml;                       // the user XML read last ...
  char *userXmlOwner;                  // ... and the user it belongs to
};

struct ClientState {
  char host[kClientTextSize];
  char port[kClientTextSize];
  uint32_t logonType;
  int connected;
  char userName[kClientTextSize];
  char password[kClientTextSize];
  char newPassword[kClientTextSize];
  uint32_t sidType;
  uint32_t sidLength;
  unsigned char sid[kMaxSidLength];
  uint32_t clientId;
  uint32_t allowedConnectionTypes;
  uint32_t serverVersion;
  int lastError;
  SessionCaches caches;
};

// Constant-initialised: nothing runs at load time.
extern ClientState g_client;

// Stores code as the last error code and gives value.
int SetLastErrorCode(int code, int value);

// Frees both session caches: every logon and logoff, and every change to
// the users' XML, does this first.
void FreeSessionCaches();
// Frees the user XML cache alone: exports that change a user's data do
// this first, so that the next read of that user asks the server again.
void FreeUserXMLCache();
