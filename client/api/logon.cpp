// The logon exports: each stores its credentials in the client state,
// queues the logon block and reads the session id of the reply.
#include <cstdint>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

#include <curl/curl.h>

#include "client/api/passwords.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/command_layer.h"
#include "client/transport/conversation.h"
#include "client/transport/exchange.h"
#include "client/transport/http_post.h"
#include "client/transport/login_commands.h"
#include "common/logline.h"

namespace {

// A null text counts as fitting; the strict less-than leaves room for the NUL in a field of limit
// bytes.
bool TextBelow(const char *text, size_t limit) { return text == nullptr || strlen(text) < limit; }

// A null text stores an empty string; callers have already checked the length against the field
// size.
void StoreText(char *field, const char *text) {
  size_t length = text != nullptr ? strlen(text) : 0;
  if (length > 0) memcpy(field, text, length);
  field[length] = '\0';
}

// The common steps after the credentials are stored.
int Exchange(bool readSid) {
  int result = PutCommand(kLogonCmd);
  if (result != 0) return result;
  // The descriptor asks for a session id in the reply only when readSid is set; the SID logons
  // post with an empty descriptor and return 0 once sent.
  result = SendKeyvornConversation(g_client.host, g_client.port, readSid ? "I L D-1" : "");
  if (result != 0) return result;
  return readSid ? ReadSessionID() : 0;
}

int UserPasswordLogon(uint32_t type, const char *user, const char *password) {
  // Cached session data is freed before the arguments are checked, so even a refused logon drops
  // it.
  FreeSessionCaches();
  if (user == nullptr || user[0] == '\0' || !TextBelow(user, kClientTextSize) ||
      !TextBelow(password, kClientTextSize))
    return OrvixErrInvalidParameter;
  StoreText(g_client.userName, user);
  StoreText(g_client.password, password);
  g_client.logonType = type;
  return Exchange(true);
}

// The login name of the user running the program; Linux has no separate
// SAM form, so both forms give the same name.
bool CurrentUserName(char *name, size_t size) {
  struct passwd entry;
  struct passwd *found = nullptr;
  char scratch[4096];
  // getpwuid_r keeps the entry's strings in scratch; no entry for the effective user, or one too
  // large for 4096 bytes, fails the call.
  if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) != 0 || found == nullptr)
    return false;
  // The name must fit together with its NUL, since the caller's field holds kClientTextSize bytes.
  if (strlen(found->pw_name) >= size) return false;
  strcpy(name, found->pw_name);
  return true;
}

}  // namespace

extern "C" {

void OrvixSetClientID(uint32_t clientId) { g_client.clientId = clientId; }

int StartIF(void) {
  // This must run before any other use of libcurl; a failure is logged and returned as -1.
  CURLcode result = curl_global_init(CURL_GLOBAL_ALL);
  if (result != CURLE_OK) {
    WriteLogMessage(0, "curl_global_init() failed: %s\n", curl_easy_strerror(result));
    return -1;
  }
  return 0;
}

int StopIF(void) {
  curl_global_cleanup();
  return 0;
}

int ConnectToKeyvornServer(const char *host, const char *port) {
  // The conversation is reset before the arguments are checked, so a refused call still clears it.
  ResetConversation(GetProxyURL("/proxy"));
  if (host == nullptr || port == nullptr || host[0] == '\0' || port[0] == '\0' ||
      strlen(host) >= kClientTextSize || strlen(port) >= kClientTextSize)
    return SetLastErrorCode(OrvixErrInvalidParameter, 0);
  // Host and port may be the kept texts themselves (a reconnect).
  memmove(g_client.host, host, strlen(host) + 1);
  memmove(g_client.port, port, strlen(port) + 1);
  // No connection is opened here: the flag only lets later requests go to the stored host and
  // port. 1 means stored, 0 refused.
  g_client.connected = 1;
  return 1;
}

int DisconnectFromKeyvornServer(void) {
  // Only the flag is cleared; host and port stay for a later ConnectToKeyvornServer.
  g_client.connected = 0;
  return 0;
}

uint32_t GetAllowedConnectionTypes(void) { return g_client.allowedConnectionTypes; }

// Appends raw bytes as one data item to the request being built.
int OrvixSendJunk(const void *bytes, int count) { return AppendDataItem(bytes, count, 0); }

int OrvixInternalLogon(const char *user, const char *password) {
  return UserPasswordLogon(LogonTypeInternal, user, password);
}

int OrvixADUPLogon(const char *user, const char *password) {
  return UserPasswordLogon(LogonTypeADUP, user, password);
}

int OrvixInternalLogonWithChange(const char *user, const char *oldPassword,
                                 const char *newPassword) {
  FreeSessionCaches();
  if (user == nullptr || user[0] == '\0' || !TextBelow(user, kClientTextSize) ||
      !TextBelow(oldPassword, kClientTextSize) || !TextBelow(newPassword, kClientTextSize))
    return OrvixErrInvalidParameter;
  // The rules are fetched in their own exchange before the logon; a failed fetch or policy check
  // returns before any credential is stored.
  char rules[128];
  int size = int(sizeof rules);
  int result = OrvixGetPWRules(rules, &size);
  if (result != 0) return result;
  result = CheckPasswordPolicy(rules, newPassword);
  if (result != 0) return result;
  StoreText(g_client.userName, user);
  // For this logon type the old password is stored as the password and the new one is kept
  // separately.
  StoreText(g_client.password, oldPassword);
  StoreText(g_client.newPassword, newPassword);
  g_client.logonType = LogonTypeInternalWithChange;
  result = PutCommand(kLogonCmd);
  if (result != 0) return result;
  result = SendKeyvornConversation(g_client.host, g_client.port, "I L D-1");
  if (result != 0) return result;
  // Once the exchange succeeds, the kept password becomes the new one, before the session id is
  // read.
  StoreText(g_client.password, newPassword);
  return ReadSessionID();
}

// The five arguments are not read: the logon uses the effective user's login name and an empty
// password.
int OrvixADTokenLogonEx(uint32_t, uint32_t, uint32_t, uint32_t, int) {
  FreeSessionCaches();
  char name[kClientTextSize];
  if (!CurrentUserName(name, sizeof name)) {
    WriteLogMessage(1, "OrvixADTokenLogon:Cannot get user name");
    return OrvixErrCannotGetUserName;
  }
  StoreText(g_client.userName, name);
  g_client.password[0] = '\0';
  g_client.logonType = LogonTypeADToken;
  int result = PutCommand(kLogonCmd);
  if (result != 0) {
    WriteLogMessage(0, "OrvixADTokenLogon:Failure during PutCommand");
    return result;
  }
  result = SendKeyvornConversation(g_client.host, g_client.port, "I L D-1");
  WriteLogMessage(0, "OrvixADTokenLogon:Status returned %d", result);
  if (result != 0) return result;
  return ReadSessionID();
}

int OrvixADTokenLogon(uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4) {
  return OrvixADTokenLogonEx(r1, r2, r3, r4, 1);
}

int OrvixSIDLogon(uint32_t type, uint32_t length, const uint32_t *sid) {
  FreeSessionCaches();
  // Only a type 1 SID of 4 bytes is accepted; memcpy takes 4 bytes from sid, which is its first
  // element.
  if (type != 1 || length != 4 || sid == nullptr) return OrvixErrInvalidParameter;
  g_client.sidType = 1;
  g_client.sidLength = 4;
  memcpy(g_client.sid, sid, 4);
  g_client.logonType = LogonTypeSID;
  // No session id is read from the reply: the result of the send is returned.
  return Exchange(false);
}

int OrvixSIDStrLogon(const char *sidText) {
  FreeSessionCaches();
  // SetSIDStr checks and stores the 8 hex digits; a bad digit returns before the logon type is
  // set.
  if (sidText == nullptr || strlen(sidText) != 8) return OrvixErrInvalidParameter;
  int result = SetSIDStr(sidText);
  if (result != 0) return result;
  g_client.logonType = LogonTypeSID;
  return Exchange(false);
}

// Only queuing is reported: the logoff's own reply is not looked at.
int OrvixLogoff(void) {
  FreeSessionCaches();
  int result = PutCommand(kLogoffCmd);
  if (result != 0) return result;
  SendKeyvornConversation(g_client.host, g_client.port, "");
  return 0;
}

int OrvixGetSID(uint32_t *type, uint32_t *length, unsigned char *buffer, int size) {
  // Type and length are written before the size check, so a call with a buffer that is too small
  // still tells the caller how many bytes to pass.
  if (type != nullptr) *type = g_client.sidType;
  if (length != nullptr) *length = g_client.sidLength;
  if (size < 0 || uint32_t(size) < g_client.sidLength) return OrvixErrBufferTooSmall;
  // A null buffer is accepted only when no SID is stored.
  if (buffer == nullptr) return g_client.sidLength == 0 ? 0 : OrvixErrInvalidParameter;
  memcpy(buffer, g_client.sid, g_client.sidLength);
  return 0;
}

int GetSIDStr(char *buffer, int size) {
  // The signed cast refuses a zero length, and also any length with its top bit set.
  if (buffer == nullptr || int32_t(g_client.sidLength) <= 0) return OrvixErrInvalidParameter;
  // Two hex digits per byte plus the NUL: a 4-byte SID needs at least 9 bytes.
  if (size < 0 || uint32_t(size) < 2 * g_client.sidLength + 1) return OrvixErrBufferTooSmall;
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < g_client.sidLength; ++i) {
    buffer[2 * i] = kHex[g_client.sid[i] >> 4];
    buffer[2 * i + 1] = kHex[g_client.sid[i] & 15];
  }
  buffer[2 * g_client.sidLength] = '\0';
  return 0;
}

int SetSIDStr(const char *text) {
  if (text == nullptr || strlen(text) != 8) return OrvixErrInvalidParameter;
  unsigned char bytes[4];
  // Each pair of digits makes one byte, with letters in either case: "0a1B2c3D" gives 0x0A, 0x1B,
  // 0x2C, 0x3D.
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return OrvixErrInvalidParameter;
    // An even index sets the high nibble and clears the low one; the next, odd index ORs the low
    // nibble in.
    if (i % 2 == 0)
      bytes[i / 2] = uint8_t(digit << 4);
    else
      bytes[i / 2] = uint8_t(bytes[i / 2] | digit);
  }
  // Client state changes only after all 8 digits have parsed, so a bad text leaves the stored SID
  // as it was.
  g_client.sidType = 1;
  g_client.sidLength = 4;
  memcpy(g_client.sid, bytes, 4);
  return 0;
}

}  // extern "C"
