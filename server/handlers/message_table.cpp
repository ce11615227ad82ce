#include "server/handlers/message_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "server/handlers/entries.h"
#include "server/handlers/entry_reading.h"
#include "server/handlers/forms.h"
#include "server/handlers/logon.h"
#include "server/handlers/rules.h"

namespace {

constexpr MessageSender kAnyConnection = MessageSender::kAnyConnection;
constexpr MessageSender kAnyClient = MessageSender::kAnyClient;
constexpr MessageSender kLoggedOn = MessageSender::kLoggedOn;
constexpr MessageSender kNoOne = MessageSender::kNoOne;

// One row per id, in ascending order; nullptr where the handler is not
// built yet. The comment names the handler's family: the file under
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
    {kMsgObsolete8012, "IPObsoleteRequest", kLoggedOn, nullptr},  // administration
    {kMsgObsolete8013, "IPObsoleteRequest", kLoggedOn, nullptr},  // administration
    {kMsgDeleteEntry, "IPDeleteEntry", kLoggedOn, IPDeleteEntry},  // entries
    {kMsgSetEntryStateByName, "IPSetEntryStateByName", kLoggedOn, IPSetEntryStateByName},  // entries
    {kMsgCreateAuthTables, "IPCreateAuthTables", kLoggedOn, IPCreateAuthTables},  // entry_reading
    {kMsgGetAuthUsers, "IPGetAuthUsers", kLoggedOn, nullptr},  // administration
    {kMsgAddAuthUser, "IPAddAuthUser", kLoggedOn, nullptr},  // administration
    {kMsgDeleteAuthUser, "IPDeleteAuthUser", kLoggedOn, nullptr},  // administration
    {kMsgUpdateAuthUser, "IPUpdateAuthUser", kLoggedOn, nullptr},  // administration
    {kMsgIsAdministrator, "IPIsAdministrator", kLoggedOn, nullptr},  // administration
    {kMsgSetAuthUserData, "IPSetAuthUserData", kLoggedOn, IPSetAuthUserData},  // entries
    {kMsgSetAuthComment, "IPSetAuthComment", kLoggedOn, IPSetAuthComment},  // entries
    {kMsgSendAdministratorEmail, "IPSendAdministratorEmail", kLoggedOn, nullptr},  // forms
    {kMsgClearCompleted, "IPClearCompleted", kLoggedOn, nullptr},  // administration
    {kMsgGetErrorLog, "IPGetErrorLog", kLoggedOn, nullptr},  // files
    {8027, "hole", kNoOne, nullptr},
    {kMsgGetHomeDirFile, "IPGetHomeDirFile", kLoggedOn, nullptr},  // files
    {kMsgPutHomeDirFile, "IPPutHomeDirFile", kLoggedOn, nullptr},  // files
    {kMsgGetServerInfo, "IPGetServerInfo", kLoggedOn, nullptr},  // administration
    {kMsgClientMessage, "IPClientMessage", kLoggedOn, nullptr},  // administration
    {kMsgGetRulesFile, "IPGetRulesFile", kLoggedOn, nullptr},  // files
    {kMsgPutRulesFile, "IPPutRulesFile", kLoggedOn, nullptr},  // files
    {kMsgNotImplemented, "IPNotImplemented", kLoggedOn, nullptr},  // administration
    {kMsgSetAuthOther, "IPSetAuthOther", kLoggedOn, IPSetAuthOther},  // entries
    {kMsgSetAuthUserAndOtherData, "IPSetAuthUserAndOtherData", kLoggedOn, IPSetAuthUserAndOtherData},  // entries
    {kMsgGetRulesFileTime, "IPGetRulesFileTime", kLoggedOn, nullptr},  // files
    {kMsgGetCompressedCurrentAuths, "IPGetCompressedCurrentAuths", kLoggedOn, IPGetCompressedCurrentAuths},  // entry_reading
    {kMsgGetCompressedRulesFile, "IPGetCompressedRulesFile", kLoggedOn, nullptr},  // files
    {kMsgRouteExists, "IPRouteExists", kLoggedOn, nullptr},  // administration
    {kMsgGetUserLevel, "IPGetUserLevel", kLoggedOn, nullptr},  // administration
    {kMsgGetDefaultUserDataNames, "IPGetDefaultUserDataNames", kLoggedOn, IPGetDefaultUserDataNames},  // entry_reading
    {kMsgGetUserPreferences, "IPGetUserPreferences", kLoggedOn, nullptr},  // administration
    {kMsgSetUserPreferences, "IPSetUserPreferences", kLoggedOn, nullptr},  // administration
    {kMsgGetUPCData, "IPGetUPCData", kLoggedOn, nullptr},  // administration
    {kMsgSetMinimumLogonLevel, "IPSetMinimumLogonLevel", kLoggedOn, nullptr},  // administration
    {kMsgSetAuthData, "IPSetAuthData", kLoggedOn, IPSetAuthData},  // entries
    {kMsgSetAuthGridData, "IPSetAuthGridData", kLoggedOn, IPSetAuthGridData},  // entries
    {kMsgGetAuthGridData, "IPGetAuthGridData", kLoggedOn, IPGetAuthGridData},  // entry_reading
    {kMsgNameLogon, "IPNameLogon", kAnyClient, IPNameLogon},  // logon
    {kMsgGetArchiveLogonDetails, "IPGetArchiveLogonDetails", kLoggedOn, nullptr},  // administration
    {kMsgActionValidateUD, "IPActionValidateUD", kLoggedOn, IPActionValidateUD},  // forms
    {kMsgGetConfigData, "IPGetConfigData", kLoggedOn, nullptr},  // files
    {kMsgGetLogo, "IPGetLogo", kLoggedOn, nullptr},  // files
    {kMsgUDGridComboLookup, "IPUDGridComboLookup", kLoggedOn, IPUDGridComboLookup},  // forms
    {kMsgGetPWSecurityLevel, "IPGetPWSecurityLevel", kLoggedOn, nullptr},  // administration
    {kMsgIncGreenValues, "IPIncGreenValues", kLoggedOn, nullptr},  // administration
    {kMsgUpdateSearchData, "IPUpdateSearchData", kLoggedOn, IPUpdateSearchData},  // entries
    {kMsgGetAuthUserGroups, "IPGetAuthUserGroups", kLoggedOn, nullptr},  // administration
    {kMsgSetAuthUserGroups, "IPSetAuthUserGroups", kLoggedOn, nullptr},  // administration
    {kMsgAllowedRoutesAvailable, "IPAllowedRoutesAvailable", kLoggedOn, nullptr},  // forms
    {kMsgGetAllowedRoutes, "IPGetAllowedRoutes", kLoggedOn, IPGetAllowedRoutes},  // entry_reading
    {kMsgAddEntryWithGrid, "IPAddEntryWithGrid", kLoggedOn, IPAddEntryWithGrid},  // entries
    {kMsgGetCompressedCurrentAuthsNoOther, "IPGetCompressedCurrentAuthsNoOther", kLoggedOn, IPGetCompressedCurrentAuths},  // entry_reading
    {kMsgGetAuthOther, "IPGetAuthOther", kLoggedOn, IPGetAuthOther},  // entry_reading
};
// clang-format on

MessageEntry *FindRow(uint32_t id) {
  MessageEntry *end = std::end(g_table);
  MessageEntry *row = std::lower_bound(
      std::begin(g_table), end, id, [](const MessageEntry &e, uint32_t key) { return e.id < key; });
  return row != end && row->id == id ? row : nullptr;
}

}  // namespace

const MessageEntry *FindMessage(uint32_t id) { return FindRow(id); }

const MessageEntry *GetMessageTable(size_t *count) {
  *count = std::size(g_table);
  return g_table;
}

int SetClientRequestHandler(uint32_t id, RequestHandler handler) {
  MessageEntry *row = FindRow(id);
  if (row == nullptr || row->sender != MessageSender::kLoggedOn) return -1;
  row->handler = handler;
  return 0;
}
