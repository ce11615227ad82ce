// The one session of the process with the login server: where it goes,
// who is logged on, the session id and the last error code.
#pragma once

#include <cstdint>

constexpr int kClientTextSize = 256;
constexpr uint32_t kMaxSidLength = 1024;
constexpr uint32_t kLogonCmd = 6003;
constexpr uint32_t kLogoffCmd = 6004;
constexpr uint32_t kGetPWRulesCmd = 6663;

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
};

// Constant-initialised: nothing runs at load time.
extern ClientState g_client;

// Stores code as the last error code and gives value.
int SetLastErrorCode(int code, int value);
