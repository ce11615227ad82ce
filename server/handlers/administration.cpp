/*
 * Handles administration requests. Each handler takes a RequestContext, reads any body from its
 * connection, and either replies with a header through ReplyAndClose or sends its own payload and
 * then closes. Administrator checks go through IsAdministrator on the caller's uid. Add, update
 * and delete user requests read and discard their bodies and always answer not permitted.
 * Preference blocks, usage counts and archive logon details are laid out byte by byte, in
 * little-endian or scrambled form. CreateAuthTables and DefaultUserDataName are helpers used
 * outside the handler set.
 */
#include "server/handlers/administration.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/auth_user_layout.h"
#include "common/byteorder.h"
#include "common/checksum.h"
#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/entries/clear_completed.h"
#include "server/handlers/caller_record.h"
#include "server/handlers/handler_options.h"
#include "server/handlers/request_items.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/model/route_list.h"
#include "server/store/auth_file_server.h"
#include "server/store/odbc_tables.h"
#include "server/users/auth_user.h"
#include "server/users/sessions.h"
#include "server/users/usage_history.h"
#include "server/users/users.h"

namespace {

// The number the login server files the green values of this server under.
constexpr uint32_t kGreenValueKind = 3;

// The DisplayPreferences block: u32 size at 0, the display words from 4.
constexpr size_t kPreferencesSizeOffset = 0;
constexpr size_t kPreferencesWordsOffset = 4;
// This ties the offsets to the block size: 4 bytes of size plus 4 bytes for each display word.
static_assert(kPreferencesWordsOffset + 4 * kAuthUserDisplayWords == kDisplayPreferencesSize,
              "DisplayPreferences is 76 bytes");

bool CallerIsAdministrator(const RequestContext &request) {
  return IsAdministrator(request.uid) != 0;
}

// {2, n} and n records as the wire carries them; {4, -2} for none.
int SendUserRecords(OrvixConnection *conn, const AuthUser *users, int n) {
  // No user array, or a count below 1, is answered as failed with -2.
  if (users == nullptr || n < 1) return ReplyAndClose(conn, ReplyFailed, -2);
  // For example, n=3 gives 3*kAuthUserSize bytes, the records encoded back to back.
  std::vector<unsigned char> images(static_cast<size_t>(n) * kAuthUserSize);
  for (int i = 0; i < n; ++i) EncodeAuthUser(users[i], images.data() + size_t(i) * kAuthUserSize);
  // The record count travels in the header's length field. A send failure returns -1 without
  // closing here.
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(n)) != 0) return -1;
  if (SendBytes(conn, images.data(), static_cast<uint32_t>(images.size())) != 0) return -1;
  CloseConnection(conn);
  return 0;
}

// Reads one user record a client sent, and drops it: the users live at the
// login server. 0, or -1 after logging failure.
int ReceiveDroppedUser(OrvixConnection *conn, const char *failure) {
  // The body is read in full before any reply, so the reply follows the whole request on the
  // stream.
  unsigned char image[kAuthUserSize];
  if (ReceiveBytes(conn, image, sizeof image) != 0) {
    WriteLogMessage(0, "%s", failure);
    return -1;
  }
  return 0;
}

// A text for one log line: a line break in it would start a line of its own.
void FlattenLineBreaks(char *text) {
  // Each CR and each LF becomes a space, so "a\r\nb" becomes "a  b".
  for (char *p = text; *p != '\0'; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
}

// The text and its NUL, scrambled: what 8051 sends of each secret.
int SendScrambledText(OrvixConnection *conn, const std::string &text) {
  // The NUL is included, so the scrambled length is size()+1, which matches the length
  // IPGetArchiveLogonDetails sends ahead of it.
  std::vector<unsigned char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  ScrambleData(bytes.data(), static_cast<int>(bytes.size()), kSeedArchiveLogon);
  int result = SendBytes(conn, bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The buffer is zeroed before it goes out of scope, whatever the send returned.
  std::memset(bytes.data(), 0, bytes.size());
  return result;
}

}  // namespace

int IPObsoleteRequest(const RequestContext &request) {
  // No body is read. The request is simply refused with code 0.
  return ReplyAndClose(request.conn, ReplyFailed, 0);
}

int IPGetAuthUsers(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  // The length must equal one record for every caller. An administrator gets all users, freshly
  // loaded; anyone else gets only their own record, or {4, -2} when none is found.
  if (request.header.length != kAuthUserSize) return ReplyAndClose(conn, ReplyFailed, -1);
  if (CallerIsAdministrator(request)) {
    LoadUsers();
    return SendUserRecords(conn, GetUserArray(), GetUserCount());
  }
  const AuthUser *own = FindCallerRecord(request.uid);
  return SendUserRecords(conn, own, own != nullptr ? 1 : 0);
}

int IPAddAuthUser(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  // The length is checked before reading, so a wrong length never reads a body.
  if (request.header.length != kAuthUserSize) return ReplyAndClose(conn, ReplyFailed, -1);
  if (ReceiveDroppedUser(conn, "Error during getting user data for Add User") != 0) return -1;
  return ReplyAndClose(conn, ReplyNotPermitted, 0);
}

int IPDeleteAuthUser(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  if (CallerIsAdministrator(request)) {
    // Only an administrator's request has its name body read. The reply is not permitted either
    // way.
    char *name = ReceiveString(conn, request.header);
    if (name == nullptr) return -1;
    free(name);
  }
  return ReplyAndClose(conn, ReplyNotPermitted, 0);
}

int IPUpdateAuthUser(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  if (CallerIsAdministrator(request)) {
    if (request.header.length != kAuthUserSize) return ReplyAndClose(conn, ReplyFailed, -1);
    if (ReceiveDroppedUser(conn, "Error during getting user for update user") != 0) return -1;
  }
  return ReplyAndClose(conn, ReplyNotPermitted, 0);
}

int IPIsAdministrator(const RequestContext &request) {
  // The IsAdministrator result itself is the reply code.
  return ReplyAndClose(request.conn, ReplyAccepted, IsAdministrator(request.uid));
}

int IPClearCompleted(const RequestContext &request) {
  if (!CallerIsAdministrator(request)) {
    WriteLogMessage(0,
                    "A user without administrator priviledge tried to clear the completed entries");
    return ReplyAndClose(request.conn, ReplyNotPermitted, 0);
  }
  // The auth file server is held still for the whole clearing.
  LockAFS();
  // The header's length field is passed on as a clearing argument. The lock is held until the
  // reply has been sent.
  int result = StartClearCompleted(request.header.length, request.user, request.logonUserName);
  int replied = ReplyAndClose(request.conn, ReplyAccepted, result);
  UnlockAFS();
  return replied;
}

int IPGetServerInfo(const RequestContext &request) {
  const HandlerOptions &options = GetHandlerOptions();
  // Example: "Server Version R<version> Build <build>", then the home directory and the
  // forms-engine location on their own CRLF-separated lines.
  std::string text = "Server Version R" + options.versionText + " Build " + options.buildText +
                     "\r\nHome Directory: " + options.homeDir +
                     "\r\nPlendra Location: " + options.formsEngineLocation;
  if (SendTextReplyAndClose(request.conn, ReplyAccepted, text.c_str()) != 0) {
    WriteLogMessage(0, "IPGetServerInfo:Unable to send authorise server info to client");
    return -1;
  }
  return 0;
}

int IPClientMessage(const RequestContext &request) {
  char *text = ReceiveString(request.conn, request.header);
  if (text == nullptr) return -1;
  // The connection is closed before logging, so the client is not held while the line is written.
  CloseConnection(request.conn);
  FlattenLineBreaks(text);
  WriteLogMessage(0, "##CLIENT MESSAGE##  %s", text);
  free(text);
  return 0;
}

int IPNotImplemented(const RequestContext &request) {
  return ReplyAndClose(request.conn, ReplyAccepted, NotImplementedUserWorker());
}

int IPRouteExists(const RequestContext &request) {
  char *name = ReceiveString(request.conn, request.header);
  if (name == nullptr) return -1;
  // The reply code is 1 when the route exists, else 0.
  int exists = FindRoute(name) != nullptr ? 1 : 0;
  free(name);
  return ReplyAndClose(request.conn, ReplyAccepted, exists);
}

int IPGetUserLevel(const RequestContext &request) {
  int level = GetUserLevel(request.uid);
  // An administrator's level is raised by kAdministratorLevelBonus.
  if (CallerIsAdministrator(request)) level += kAdministratorLevelBonus;
  return ReplyAndClose(request.conn, ReplyAccepted, level);
}

int IPGetUserPreferences(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  const AuthUser *own = FindCallerRecord(request.uid);
  if (own == nullptr) return ReplyAndClose(conn, ReplyFailed, 0);
  unsigned char block[kDisplayPreferencesSize];
  // The block holds its own size first, then each display word, little-endian.
  PutLE32(block + kPreferencesSizeOffset, kDisplayPreferencesSize);
  for (size_t i = 0; i < kAuthUserDisplayWords; ++i)
    PutLE32(block + kPreferencesWordsOffset + 4 * i, own->display[i]);
  return SendBufferReplyAndClose(conn, ReplyAccepted, block, sizeof block);
}

int IPSetUserPreferences(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  // The top bit of the length asks for every user's preferences.
  const uint32_t kForEveryoneBit = 0x80000000u;
  // For example, length 0x8000004C sets forEveryone and leaves a length of 76 bytes.
  bool forEveryone = (request.header.length & kForEveryoneBit) != 0;
  uint32_t length = request.header.length & ~kForEveryoneBit;
  AuthUser *own = FindCallerRecord(request.uid);
  if (own == nullptr) return ReplyAndClose(conn, ReplyFailed, 0);
  // The limit is checked before anything is allocated or received.
  if (length > kMaxPreferencesLength) {
    WriteLogMessage(1, "IPSetUserPreferences:Unable to allocate space for user preferences struct");
    return ReplyAndClose(conn, ReplyFailed, 0);
  }
  // At least a whole block, so that a short one reads as zero words.
  std::vector<unsigned char> block(length > kDisplayPreferencesSize ? length
                                                                    : kDisplayPreferencesSize);
  if (ReceiveBytes(conn, block.data(), length) != 0) {
    WriteLogMessage(0, "IPSetUserPreferences:Unable to get user preferences from client");
    return -1;
  }
  uint32_t words[kAuthUserDisplayWords];
  for (size_t i = 0; i < kAuthUserDisplayWords; ++i)
    words[i] = GetLE32(block.data() + kPreferencesWordsOffset + 4 * i);
  // The for-everyone request is honoured only for an administrator. Otherwise only the caller's
  // own record changes.
  int result = SetDisplayPreferences(own, words, forEveryone && CallerIsAdministrator(request));
  // A refusal by the login server comes back as a positive code: only 0 is
  // a store that happened.
  return ReplyAndClose(conn, result == 0 ? ReplyAccepted : ReplyFailed, 0);
}

int IPGetUPCData(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  if (!CallerIsAdministrator(request)) return ReplyAndClose(conn, ReplyNotPermitted, 0);
  int days = 0, users = 0;
  uint32_t *counts = GetUserProcessCountData(&days, &users);
  if (counts == nullptr) return ReplyAndClose(conn, ReplyFailed, 0);
  // Day by day, user by user, each count little-endian.
  std::vector<unsigned char> bytes(static_cast<size_t>(days) * static_cast<size_t>(users) * 4);
  for (size_t i = 0; i < bytes.size() / 4; ++i) PutLE32(bytes.data() + 4 * i, counts[i]);
  // The counts have been copied into the reply bytes before the buffer is freed.
  free(counts);
  // The day count goes in the header's length field, then the user count, then the counts.
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(days)) != 0 ||
      SendInt(conn, static_cast<uint32_t>(users)) != 0 ||
      SendBytes(conn, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) {
    WriteLogMessage(0, "IPGetUPCData:Error sending data to client");
    return -1;
  }
  CloseConnection(conn);
  return 0;
}

int IPSetMinimumLogonLevel(const RequestContext &request) {
  if (!CallerIsAdministrator(request)) return ReplyAndClose(request.conn, ReplyNotPermitted, 0);
  uint32_t level = request.header.length;
  // A level above kMaxMinimumLogonLevel is refused without being passed on.
  if (level > static_cast<uint32_t>(kMaxMinimumLogonLevel))
    return ReplyAndClose(request.conn, ReplyFailed, 0);
  return ReplyAndClose(request.conn, ReplyAccepted, SetMinimumLogonLevel(static_cast<int>(level)));
}

int IPGetArchiveLogonDetails(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  const HandlerOptions &options = GetHandlerOptions();
  if (options.archiveUserName.empty() || options.archivePassword.empty())
    return ReplyAndClose(conn, ReplyFailed, 0);
  // Each length counts the NUL that SendScrambledText appends.
  uint32_t nameLength = static_cast<uint32_t>(options.archiveUserName.size() + 1);
  uint32_t passwordLength = static_cast<uint32_t>(options.archivePassword.size() + 1);
  // The order is: header carrying the name length, the name, the password length, the password.
  // The first failure stops the sequence.
  if (SendMsgHeader(conn, ReplyAccepted, nameLength) != 0 ||
      SendScrambledText(conn, options.archiveUserName) != 0 || SendInt(conn, passwordLength) != 0 ||
      SendScrambledText(conn, options.archivePassword) != 0) {
    WriteLogMessage(0, "IPGetArchiveLogonDetails:Unable to send info to client");
    return -1;
  }
  CloseConnection(conn);
  return 0;
}

int IPGetPWSecurityLevel(const RequestContext &request) {
  return ReplyAndClose(request.conn, ReplyAccepted, GetHandlerOptions().pwSecurityLevel);
}

int IPIncGreenValues(const RequestContext &request) {
  uint32_t first = 0, second = 0;
  if (ReceiveInt(request.conn, &first) != 0 || ReceiveInt(request.conn, &second) != 0) {
    WriteLogMessage(0, "IPIncGreenValues:Error getting values from client");
    return -1;
  }
  // The client is released before the login server is asked, so it never learns the outcome. A
  // refusal is only logged.
  CloseConnection(request.conn);
  uint32_t result =
      OrvixIncrementGreenDataValue(ServerEnvironment(), kGreenValueKind, first, second);
  if (result != 0)
    WriteLogMessage(0, "IPIncGreenValues:Login server refused the values (%u)", result);
  return 0;
}

int CreateAuthTables(void) {
  int entries = ODBCDoesTableExist("QUORV");
  int history = ODBCDoesTableExist("AUTHHIST");
  // A negative answer for either table is treated as an error.
  if (entries < 0 || history < 0) return -1;
  // The start-up makes them before -c or 8016 can ask: there they are.
  if (entries == 1 && history == 1) return 0;
  // When either table is missing, the creation call runs.
  return ODBCCreateAuthTables();
}

void DefaultUserDataName(const char *name, int n, char *buffer, size_t size) {
  // A null or empty name gives "User <n>", for example "User 4" for n=4. The output is cut to fit
  // size.
  if (name != nullptr && name[0] != '\0') {
    std::snprintf(buffer, size, "%s", name);
  } else {
    std::snprintf(buffer, size, "User %d", n);
  }
}
