// The table of message ids: every id the server knows, its name, who may
// send it and its handler. The dispatcher and the listener read it. The
// holes and the ids the listener answers itself have no handler; the
// dispatcher answers them, like an id that is not in the table, as an
// unknown request ({3, 0}).
//
// A new handler: write it in the file of its family (below, and
// CONTRIBUTING.md) and put its function into the id's row of the table in
// message_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/handlers/request.h"

// Message ids by name. Holes (8003, 8005, 8027) have none.
enum MessageId : uint32_t {
  // Answered by the listener before any logon check.
  kMsgServerCounter = 1,
  kMsgDirectorySearch = 7,
  kMsgStopServer = 8,
  // Served without a logon.
  kMsgLogon = 6003,
  kMsgLogoff = 6004,
  kMsgSIDLogon = 6006,
  kMsgGetEnv = 6007,
  kMsgNameLogon = 8050,
  // Served for a logged-on client.
  kMsgAddEntry = 8000,
  kMsgGetCurrentAuths = 8001,
  kMsgSetEntryState = 8002,
  kMsgIncReminderCount = 8004,
  kMsgGetStateMap = 8006,
  kMsgPutStateMap = 8007,
  kMsgGetAuthHistory = 8008,
  kMsgStoreMail = 8009,
  kMsgGetAuthHistoryRange = 8010,
  kMsgSetAuthRoute = 8011,
  kMsgObsolete8012 = 8012,
  kMsgObsolete8013 = 8013,
  kMsgDeleteEntry = 8014,
  kMsgSetEntryStateByName = 8015,
  kMsgCreateAuthTables = 8016,
  kMsgGetAuthUsers = 8017,
  kMsgAddAuthUser = 8018,
  kMsgDeleteAuthUser = 8019,
  kMsgUpdateAuthUser = 8020,
  kMsgIsAdministrator = 8021,
  kMsgSetAuthUserData = 8022,
  kMsgSetAuthComment = 8023,
  kMsgSendAdministratorEmail = 8024,
  kMsgClearCompleted = 8025,
  kMsgGetErrorLog = 8026,
  kMsgGetHomeDirFile = 8028,
  kMsgPutHomeDirFile = 8029,
  kMsgGetServerInfo = 8030,
  kMsgClientMessage = 8031,
  kMsgGetRulesFile = 8032,
  kMsgPutRulesFile = 8033,
  kMsgNotImplemented = 8034,
  kMsgSetAuthOther = 8035,
  kMsgSetAuthUserAndOtherData = 8036,
  kMsgGetRulesFileTime = 8037,
  kMsgGetCompressedCurrentAuths = 8038,
  kMsgGetCompressedRulesFile = 8039,
  kMsgRouteExists = 8040,
  kMsgGetUserLevel = 8041,
  kMsgGetDefaultUserDataNames = 8042,
  kMsgGetUserPreferences = 8043,
  kMsgSetUserPreferences = 8044,
  kMsgGetUPCData = 8045,
  kMsgSetMinimumLogonLevel = 8046,
  kMsgSetAuthData = 8047,
  kMsgSetAuthGridData = 8048,
  kMsgGetAuthGridData = 8049,
  kMsgGetArchiveLogonDetails = 8051,
  kMsgActionValidateUD = 8052,
  kMsgGetConfigData = 8053,
  kMsgGetLogo = 8054,
  kMsgUDGridComboLookup = 8055,
  kMsgGetPWSecurityLevel = 8056,
  kMsgIncGreenValues = 8057,
  kMsgUpdateSearchData = 8058,
  kMsgGetAuthUserGroups = 8059,
  kMsgSetAuthUserGroups = 8060,
  kMsgAllowedRoutesAvailable = 8061,
  kMsgGetAllowedRoutes = 8062,
  kMsgAddEntryWithGrid = 8063,
  kMsgGetCompressedCurrentAuthsNoOther = 8064,
  kMsgGetAuthOther = 8065,
};

// Ids from here up need a logged-on client unless their row says
// otherwise; below it, an id without a row is refused without a logon check.
constexpr uint32_t kFirstClientRequestId = kMsgAddEntry;

enum class MessageSender {
  kAnyConnection,  // answered by the listener, no logon check
  kAnyClient,      // served without a logon
  kLoggedOn,       // served after the logon check
  kNoOne,          // a hole: refused after the logon check
};

struct MessageEntry {
  uint32_t id;
  const char *name;  // the handler's name, or what the id is
  MessageSender sender;
  RequestHandler handler;  // nullptr: not served here (yet)
};

// The row of an id, or nullptr when the table has none.
const MessageEntry *FindMessage(uint32_t id);
// The whole table, in ascending id order.
const MessageEntry *GetMessageTable(size_t *count);

// Tests: puts a handler into the row of a logged-on id (nullptr empties it):
// 0, or -1 for any other id (holes, ids served without a logon, ids not in
// the table).
int SetClientRequestHandler(uint32_t id, RequestHandler handler);
