/*
 * Keeps the server's message ids in one mutable array, with each row holding the id, a name, who
 * may send it and its handler. FindRow binary-searches that array, so its rows must stay in
 * ascending id order. FindMessage and GetMessageTable give read-only views of the same rows to the
 * dispatcher and the listener. SetClientRequestHandler writes into a row in place, so a handler it
 * swaps in is what every later FindMessage of that id returns.
 */
#include "server/handlers/message_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "server/handlers/administration.h"
#include "server/handlers/entries.h"
#include "server/handlers/entry_reading.h"
#include "server/handlers/files.h"
#include "server/handlers/forms.h"
#include "server/handlers/logon.h"
#include "server/handlers/rules.h"

namespace {

// Short aliases so that each table row fits on one line; they are the same values as the
// MessageSender enumerators.
constexpr MessageSender kAnyConnection = MessageSender::kAnyConnection;
constexpr MessageSender kAnyClient = MessageSender::kAnyClient;
constexpr MessageSender kLoggedOn = MessageSender::kLoggedOn;
constexpr MessageSender kNoOne = MessageSender::kNoOne;

// One row per id, in ascending order; nullptr for the holes and for the ids
// the listener answers itself. The comment names the handler's family: the file under
// server/handlers/ where it is written (rules: the state map of the rules
// area; listener: answered before any dispatch).
// clang-format off
MessageEntry g_table[] = {
    {kMsgServerCounter, "server counter", kAnyConnection, nullptr},  // listener
    {kMsgDirectorySearch, "directory search", kAnyConnection, nullptr},  // listener
    {kMsgStopServer, "stop", kAnyConnection, nullptr},  // listener
    {kMsgLogon, "IPLogon", kAnyClient, IPLogon},  // logon
    {kMsgLogoff, "IPLogoff", kAnyClient, IPLogoff},  // logon
    {kMsgSIDLogon, "IPSIDLogon", kAnyClient, IPSIDLogon},  // logon
    {kMsgGetEnv, "IPGetEnv", kAnyClient, IPGetEnv},  // logon
    {kMsgAddEntry, "IPAddEntry", kLoggedOn, IPAddEntry},  // entries
    {kMsgGetCurrentAuths, "IPGetCurrentAuths", kLoggedOn, IPGetCurrentAuths},  // entry_reading
    {kMsgSetEntryState, "IPSetEntryState", kLoggedOn, IPSetEntryState},  // entries
    {8003, "hole", kNoOne, nullptr},
    {kMsgIncReminderCount, "IPIncReminderCount", kLoggedOn, IPIncReminderCount},  // entries
    {8005, "hole", kNoOne, nullptr},
    {kMsgGetStateMap, "IPGetStateMap", kLoggedOn, IPGetStateMap},  // rules (state map)
    {kMsgPutStateMap, "IPPutStateMap", kLoggedOn, IPPutStateMap},  // rules (state map)
    {kMsgGetAuthHistory, "IPGetAuthHistory", kLoggedOn, IPGetAuthHistory},  // entry_reading
    {kMsgStoreMail, "IPStoreMail", kLoggedOn, IPStoreMail},  // forms
    {kMsgGetAuthHistoryRange, "IPGetAuthHistoryRange", kLoggedOn, IPGetAuthHistoryRange},  // entry_reading
    {kMsgSetAuthRoute, "IPSetAuthRoute", kLoggedOn, IPSetAuthRoute},  // entries
    {kMsgObsolete8012, "IPObsoleteRequest", kLoggedOn, IPObsoleteRequest},  // administration
    {kMsgObsolete8013, "IPObsoleteRequest", kLoggedOn, IPObsoleteRequest},  // administration
    {kMsgDeleteEntry, "IPDeleteEntry", kLoggedOn, IPDeleteEntry},  // entries
    {kMsgSetEntryStateByName, "IPSetEntryStateByName", kLoggedOn, IPSetEntryStateByName},  // entries
    {kMsgCreateAuthTables, "IPCreateAuthTables", kLoggedOn, IPCreateAuthTables},  // entry_reading
    {kMsgGetAuthUsers, "IPGetAuthUsers", kLoggedOn, IPGetAuthUsers},  // administration
    {kMsgAddAuthUser, "IPAddAuthUser", kLoggedOn, IPAddAuthUser},  // administration
    {kMsgDeleteAuthUser, "IPDeleteAuthUser", kLoggedOn, IPDeleteAuthUser},  // administration
    {kMsgUpdateAuthUser, "IPUpdateAuthUser", kLoggedOn, IPUpdateAuthUser},  // administration
    {kMsgIsAdministrator, "IPIsAdministrator", kLoggedOn, IPIsAdministrator},  // administration
    {kMsgSetAuthUserData, "IPSetAuthUserData", kLoggedOn, IPSetAuthUserData},  // entries
    {kMsgSetAuthComment, "IPSetAuthComment", kLoggedOn, IPSetAuthComment},  // entries
    {kMsgSendAdministratorEmail, "IPSendAdministratorEmail", kLoggedOn, IPSendAdministratorEmail},  // forms
    {kMsgClearCompleted, "IPClearCompleted", kLoggedOn, IPClearCompleted},  // administration
    {kMsgGetErrorLog, "IPGetErrorLog", kLoggedOn, IPGetErrorLog},  // files
    {8027, "hole", kNoOne, nullptr},
    {kMsgGetHomeDirFile, "IPGetHomeDirFile", kLoggedOn, IPGetHomeDirFile},  // files
    {kMsgPutHomeDirFile, "IPPutHomeDirFile", kLoggedOn, IPPutHomeDirFile},  // files
    {kMsgGetServerInfo, "IPGetServerInfo", kLoggedOn, IPGetServerInfo},  // administration
    {kMsgClientMessage, "IPClientMessage", kLoggedOn, IPClientMessage},  // administration
    {kMsgGetRulesFile, "IPGetRulesFile", kLoggedOn, IPGetRulesFile},  // files
    {kMsgPutRulesFile, "IPPutRulesFile", kLoggedOn, IPPutRulesFile},  // files
    {kMsgNotImplemented, "IPNotImplemented", kLoggedOn, IPNotImplemented},  // administration
    {kMsgSetAuthOther, "IPSetAuthOther", kLoggedOn, IPSetAuthOther},  // entries
    {kMsgSetAuthUserAndOtherData, "IPSetAuthUserAndOtherData", kLoggedOn, IPSetAuthUserAndOtherData},  // entries
    {kMsgGetRulesFileTime, "IPGetRulesFileTime", kLoggedOn, IPGetRulesFileTime},  // files
    {kMsgGetCompressedCurrentAuths, "IPGetCompressedCurrentAuths", kLoggedOn, IPGetCompressedCurrentAuths},  // entry_reading
    {kMsgGetCompressedRulesFile, "IPGetCompressedRulesFile", kLoggedOn, IPGetCompressedRulesFile},  // files
    {kMsgRouteExists, "IPRouteExists", kLoggedOn, IPRouteExists},  // administration
    {kMsgGetUserLevel, "IPGetUserLevel", kLoggedOn, IPGetUserLevel},  // administration
    {kMsgGetDefaultUserDataNames, "IPGetDefaultUserDataNames", kLoggedOn, IPGetDefaultUserDataNames},  // entry_reading
    {kMsgGetUserPreferences, "IPGetUserPreferences", kLoggedOn, IPGetUserPreferences},  // administration
    {kMsgSetUserPreferences, "IPSetUserPreferences", kLoggedOn, IPSetUserPreferences},  // administration
    {kMsgGetUPCData, "IPGetUPCData", kLoggedOn, IPGetUPCData},  // administration
    {kMsgSetMinimumLogonLevel, "IPSetMinimumLogonLevel", kLoggedOn, IPSetMinimumLogonLevel},  // administration
    {kMsgSetAuthData, "IPSetAuthData", kLoggedOn, IPSetAuthData},  // entries
    {kMsgSetAuthGridData, "IPSetAuthGridData", kLoggedOn, IPSetAuthGridData},  // entries
    {kMsgGetAuthGridData, "IPGetAuthGridData", kLoggedOn, IPGetAuthGridData},  // entry_reading
    {kMsgNameLogon, "IPNameLogon", kAnyClient, IPNameLogon},  // logon
    {kMsgGetArchiveLogonDetails, "IPGetArchiveLogonDetails", kLoggedOn, IPGetArchiveLogonDetails},  // administration
    {kMsgActionValidateUD, "IPActionValidateUD", kLoggedOn, IPActionValidateUD},  // forms
    {kMsgGetConfigData, "IPGetConfigData", kLoggedOn, IPGetConfigData},  // files
    {kMsgGetLogo, "IPGetLogo", kLoggedOn, IPGetLogo},  // files
    {kMsgUDGridComboLookup, "IPUDGridComboLookup", kLoggedOn, IPUDGridComboLookup},  // forms
    {kMsgGetPWSecurityLevel, "IPGetPWSecurityLevel", kLoggedOn, IPGetPWSecurityLevel},  // administration
    {kMsgIncGreenValues, "IPIncGreenValues", kLoggedOn, IPIncGreenValues},  // administration
    {kMsgUpdateSearchData, "IPUpdateSearchData", kLoggedOn, IPUpdateSearchData},  // entries
    {kMsgGetAuthUserGroups, "IPGetAuthUserGroups", kLoggedOn, IPGetAuthUserGroups},  // administration
    {kMsgSetAuthUserGroups, "IPSetAuthUserGroups", kLoggedOn, IPSetAuthUserGroups},  // administration
    {kMsgAllowedRoutesAvailable, "IPAllowedRoutesAvailable", kLoggedOn, IPAllowedRoutesAvailable},  // forms
    {kMsgGetAllowedRoutes, "IPGetAllowedRoutes", kLoggedOn, IPGetAllowedRoutes},  // entry_reading
    {kMsgAddEntryWithGrid, "IPAddEntryWithGrid", kLoggedOn, IPAddEntryWithGrid},  // entries
    {kMsgGetCompressedCurrentAuthsNoOther, "IPGetCompressedCurrentAuthsNoOther", kLoggedOn, IPGetCompressedCurrentAuths},  // entry_reading
    {kMsgGetAuthOther, "IPGetAuthOther", kLoggedOn, IPGetAuthOther},  // entry_reading
};
// clang-format on

MessageEntry *FindRow(uint32_t id) {
  // std::lower_bound needs the rows sorted by id; a row placed out of order makes ids after it
  // unreachable, with no error.
  MessageEntry *end = std::end(g_table);
  // The comparator takes the row first and the key second, as lower_bound requires, and returns
  // the first row whose id is not below the key.
  MessageEntry *row = std::lower_bound(
      std::begin(g_table), end, id, [](const MessageEntry &e, uint32_t key) { return e.id < key; });
  // Traced cases: 8003 lands on its hole row and returns it, with no handler; 100 lands on the
  // 6003 row, the ids differ and nullptr comes back; 9000 runs past the last row to end and gets
  // nullptr.
  return row != end && row->id == id ? row : nullptr;
}

}  // namespace

// The row is returned as const, so only SetClientRequestHandler may change the table. The rows for
// 8038 and 8064 point at the same function, which can tell them apart by the header's id.
const MessageEntry *FindMessage(uint32_t id) { return FindRow(id); }

// The count comes from the array's own size, so a row added to g_table is counted without any
// other change.
const MessageEntry *GetMessageTable(size_t *count) {
  *count = std::size(g_table);
  return g_table;
}

// Only rows marked kLoggedOn accept a new handler; nullptr is accepted and empties the row.
int SetClientRequestHandler(uint32_t id, RequestHandler handler) {
  MessageEntry *row = FindRow(id);
  // For example, 6003 (kAnyClient), the hole 8003 (kNoOne), 1 (kAnyConnection) and 9999 (no row)
  // all give -1 and leave the table unchanged.
  if (row == nullptr || row->sender != MessageSender::kLoggedOn) return -1;
  row->handler = handler;
  return 0;
}
