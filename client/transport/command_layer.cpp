/*
 * Builds the header items of each request. A logon sends command, block length, logon type and
 * client id, then a block chosen by logon type; other commands send the command and two zeros.
 * PutCommand drops the previous conversation's items and reconnects from the stored host and port
 * when needed. ReadSessionID reads the returned session id into g_client.
 */
#include "client/transport/command_layer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <curl/curl.h>

#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/conversation.h"
#include "client/transport/exchange.h"
#include "client/transport/http_post.h"
#include "client/transport/login_commands.h"
#include "client/transport/wire_items.h"
#include "common/checksum.h"
#include "common/logline.h"

namespace {

void AppendLogonHeader(uint32_t length, uint32_t type) {
  AppendIntItem(kLogonCmd);
  AppendIntItem(length);
  AppendIntItem(type);
  AppendIntItem(g_client.clientId);
}

// user NUL password NUL (or user NUL alone), scrambled in place.
void AppendCredentialBlock(uint32_t type, bool withPassword) {
  std::string block(g_client.userName);
  block += '\0';
  if (withPassword) {
    block += g_client.password;
    block += '\0';
  }
  // Only the local copy is scrambled, so g_client keeps the plain texts. The length sent counts
  // the NULs: user "ab" with password "x" gives 5 bytes.
  ScrambleData(reinterpret_cast<unsigned char *>(&block[0]), int(block.size()),
               kSeedCredentialBlock);
  AppendLogonHeader(uint32_t(block.size()), type);
  AppendDataItem(block.data(), int(block.size()), 0);
  // The scrambled copy of the password does not outlive the call.
  std::fill(block.begin(), block.end(), '\0');
}

}  // namespace

int ISendLogonCmd() {
  // Refuses before anything is appended to the request.
  if (g_client.clientId == 0) return OrvixErrClientIDNotSet;
  uint32_t type = g_client.logonType;
  switch (type) {
    case LogonTypeUnsupported: return OrvixErrAuthModeNotSupported;
    case LogonTypeSID: {
      if (g_client.sidType != 1 || g_client.sidLength != 4) return OrvixErrInvalidParameter;
      // Type 1 and length 4 as little-endian 32-bit words, then the four SID bytes, 12 in all.
      unsigned char block[12] = {1, 0, 0, 0, 4, 0, 0, 0};
      memcpy(block + 8, g_client.sid, 4);
      AppendLogonHeader(sizeof block, type);
      AppendDataItem(block, int(sizeof block), 0);
      return 0;
    }
    case LogonTypeADToken:
      if (g_client.userName[0] == '\0') return OrvixErrInvalidParameter;
      AppendCredentialBlock(type, false);
      return 0;
    case LogonTypeInternal:
    case LogonTypeADUP:
    case LogonTypeOther:
    case LogonTypeInternalWithChange:
      if (g_client.userName[0] == '\0') return OrvixErrInvalidParameter;
      AppendCredentialBlock(type, true);
      // The new password follows the credential block as its own counted string.
      if (type == LogonTypeInternalWithChange) SendCountedString(g_client.newPassword);
      return 0;
    default:
      AppendIntItem(kLogonCmd);
      AppendIntItem(0);
      AppendIntItem(0);
      return 0;
  }
}

int ISendCommand(uint32_t command) {
  if (command == kLogonCmd) return ISendLogonCmd();
  AppendIntItem(command);
  AppendIntItem(0);
  AppendIntItem(0);
  return 0;
}

int IPutCommand(uint32_t command) {
  if (!g_client.connected) {
    if (g_client.host[0] == '\0') return OrvixErrNotConnected;
    char host[kClientTextSize];
    char port[kClientTextSize];
    memcpy(host, g_client.host, sizeof host);
    memcpy(port, g_client.port, sizeof port);
    // A failed reconnect gives 0 and leaves its error as the last error code, which is returned.
    if (ConnectToKeyvornServer(host, port) == 0) return g_client.lastError;
  }
  return ISendCommand(command);
}

int PutCommand(uint32_t command) {
  FreeConversationItems(&g_conversation);
  return IPutCommand(command);
}

int ReadSessionID() {
  if (ReadReplyInt(&g_client.sidType) != 4) return OrvixErrComms;
  if (ReadReplyInt(&g_client.sidLength) != 4) return OrvixErrComms;
  // An oversized id is not kept: its bytes are drained so the reply stays in step, and type and
  // length are cleared.
  if (g_client.sidLength > kMaxSidLength) {
    uint32_t skip = g_client.sidLength;
    g_client.sidType = 0;
    g_client.sidLength = 0;
    DrainBytes(skip);
    return OrvixErrBufferTooSmall;
  }
  // A short read gives 4, and type and length keep the values just read.
  if (ReadReplyBytes(g_client.sid, int(g_client.sidLength), 0) != int(g_client.sidLength))
    return OrvixErrComms;
  return 0;
}
