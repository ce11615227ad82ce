// The server exports: its information text and version, clearing and
// kicking sessions, and finding the servers of an application. The version
// is read once per process and gates the exports newer servers offer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/login_commands.h"

namespace {

constexpr uint32_t kSessionsVersion = 7;  // clearing and kicking: 7 or more
constexpr uint32_t kFindServerVersionAbove = 9;
constexpr int kMinServerInfoSize = 20;
constexpr int kMinServerTextSize = 1024;

}  // namespace

extern "C" {

int OrvixGetServerInfo(char *buffer, int size) {
  if (buffer == nullptr || size < kMinServerInfoSize) return RefuseArguments();
  int result = SendRequest(kGetServerInfoCmd, {}, "L D-1");
  if (result != 0) return result;
  char *text = nullptr;
  result = ReadText(&text);
  if (result != 0) return result;
  result = CopyText(text, buffer, size);
  free(text);
  return StoreResult(result);
}

// A version that could not be read is 0 and is asked for again next time.
uint32_t OrvixGetServerVer(void) {
  if (g_client.serverVersion != 0) return g_client.serverVersion;
  if (SendRequest(kGetServerVerCmd, {}, "I") != 0) return 0;
  uint32_t version = 0;
  if (ReadInt(&version) != 0) return SetLastErrorCode(OrvixErrComms, 0);
  g_client.serverVersion = version;
  return version;
}

int OrvixClearOldConnections(const char *text) {
  if (text == nullptr) return RefuseArguments();
  if (OrvixGetServerVer() < kSessionsVersion) return StoreResult(OrvixErrInvalidVersion);
  return StatusRequest(kClearOldConnectionsCmd, {TextArg(text)});
}

int OrvixKickUsers(const char *list) {
  if (list == nullptr || strchr(list, ':') == nullptr) return RefuseArguments();
  if (OrvixGetServerVer() < kSessionsVersion) return StoreResult(OrvixErrInvalidVersion);
  return StatusRequest(kKickUsersCmd, {TextArg(list)});
}

// A found host comes back in the buffer and its port through size.
int OrvixFindServer(const char *environment, const char *application, const char *instance,
                    char *buffer, int *size) {
  if (buffer == nullptr || size == nullptr || *size < kMinServerTextSize) return RefuseArguments();
  if (OrvixGetServerVer() <= kFindServerVersionAbove) {
    *size = 0;
    return StoreResult(0);
  }
  int result =
      SendRequest(kFindServerCmd, {TextArg(environment), TextArg(application), TextArg(instance)},
                  "C0 I L D-1");
  if (result == 0) result = ReadStatus();
  if (result != 0) return result;
  uint32_t port = 0;
  if (ReadInt(&port) != 0) return StoreResult(OrvixErrComms);
  char *host = nullptr;
  result = ReadText(&host);
  if (result != 0) return result;
  result = CopyTextSized(host, buffer, size, SizedCopy{false, true, true});
  if (result == 0 && host != nullptr) *size = int(port);
  free(host);
  return StoreResult(result);
}

int OrvixFindServers(const char *environment, const char *application, const char *instance, int n,
                     char *buffer, int *size) {
  if (buffer == nullptr || size == nullptr || *size < kMinServerTextSize) return RefuseArguments();
  if (OrvixGetServerVer() <= kFindServerVersionAbove) {
    buffer[0] = '\0';
    *size = 0;
    return StoreResult(0);
  }
  int result = SendRequest(
      kFindServersCmd,
      {TextArg(environment), TextArg(application), TextArg(instance), IntArg(uint32_t(n))},
      "L D-1");
  if (result != 0) return result;
  char *list = nullptr;
  result = ReadText(&list);
  if (result != 0) return result;
  result = CopyTextSized(list, buffer, size, SizedCopy{true, true, true});
  free(list);
  return StoreResult(result);
}

}  // extern "C"
