// The message-id table against the list of ids the server serves: who may
// send each id, the handler names after the logon check, and the holes.
#include "server/handlers/message_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "server/handlers/request.h"

namespace {

// Sends nothing and reports 0; it only has to be a distinct function pointer that
// SetClientRequestHandler can install and FindMessage can then hand back.
int NoReply(const RequestContext &) { return 0; }

// Served after the logon check, with their handler names.
const std::map<uint32_t, std::string> &LoggedOnIds() {
  // A function-local static, built once on first use and shared by both lookups in the loop below;
  // 8012 and 8013 share one handler name, and 8003, 8005, 8027 and 8050 are left out because the
  // holes and the before-logon list claim them.
  static const std::map<uint32_t, std::string> ids = {
      {8000, "IPAddEntry"},
      {8001, "IPGetCurrentAuths"},
      {8002, "IPSetEntryState"},
      {8004, "IPIncReminderCount"},
      {8006, "IPGetStateMap"},
      {8007, "IPPutStateMap"},
      {8008, "IPGetAuthHistory"},
      {8009, "IPStoreMail"},
      {8010, "IPGetAuthHistoryRange"},
      {8011, "IPSetAuthRoute"},
      {8012, "IPObsoleteRequest"},
      {8013, "IPObsoleteRequest"},
      {8014, "IPDeleteEntry"},
      {8015, "IPSetEntryStateByName"},
      {8016, "IPCreateAuthTables"},
      {8017, "IPGetAuthUsers"},
      {8018, "IPAddAuthUser"},
      {8019, "IPDeleteAuthUser"},
      {8020, "IPUpdateAuthUser"},
      {8021, "IPIsAdministrator"},
      {8022, "IPSetAuthUserData"},
      {8023, "IPSetAuthComment"},
      {8024, "IPSendAdministratorEmail"},
      {8025, "IPClearCompleted"},
      {8026, "IPGetErrorLog"},
      {8028, "IPGetHomeDirFile"},
      {8029, "IPPutHomeDirFile"},
      {8030, "IPGetServerInfo"},
      {8031, "IPClientMessage"},
      {8032, "IPGetRulesFile"},
      {8033, "IPPutRulesFile"},
      {8034, "IPNotImplemented"},
      {8035, "IPSetAuthOther"},
      {8036, "IPSetAuthUserAndOtherData"},
      {8037, "IPGetRulesFileTime"},
      {8038, "IPGetCompressedCurrentAuths"},
      {8039, "IPGetCompressedRulesFile"},
      {8040, "IPRouteExists"},
      {8041, "IPGetUserLevel"},
      {8042, "IPGetDefaultUserDataNames"},
      {8043, "IPGetUserPreferences"},
      {8044, "IPSetUserPreferences"},
      {8045, "IPGetUPCData"},
      {8046, "IPSetMinimumLogonLevel"},
      {8047, "IPSetAuthData"},
      {8048, "IPSetAuthGridData"},
      {8049, "IPGetAuthGridData"},
      {8051, "IPGetArchiveLogonDetails"},
      {8052, "IPActionValidateUD"},
      {8053, "IPGetConfigData"},
      {8054, "IPGetLogo"},
      {8055, "IPUDGridComboLookup"},
      {8056, "IPGetPWSecurityLevel"},
      {8057, "IPIncGreenValues"},
      {8058, "IPUpdateSearchData"},
      {8059, "IPGetAuthUserGroups"},
      {8060, "IPSetAuthUserGroups"},
      {8061, "IPAllowedRoutesAvailable"},
      {8062, "IPGetAllowedRoutes"},
      {8063, "IPAddEntryWithGrid"},
      {8064, "IPGetCompressedCurrentAuthsNoOther"},
      {8065, "IPGetAuthOther"},
  };
  return ids;
}

// Each id from 0 to 9000 lands in exactly one of five groups, tested in this order: answered by
// the listener, allowed before logon, a hole, served after logon, or absent.
TEST(MessageTable, EveryIdAndWhoMaySendIt) {
  const std::set<uint32_t> connectionLevel = {1, 7, 8};
  const std::map<uint32_t, std::string> beforeLogon = {{6003, "IPLogon"},
                                                       {6004, "IPLogoff"},
                                                       {6006, "IPSIDLogon"},
                                                       {6007, "IPGetEnv"},
                                                       {8050, "IPNameLogon"}};
  const std::set<uint32_t> holes = {8003, 8005, 8027};
  // Counts the ids that must have a row, for comparison with the table's own count; any row for an
  // id above 9000 would make the two differ.
  size_t expected = 0;
  for (uint32_t id = 0; id <= 9000; ++id) {
    const MessageEntry *row = FindMessage(id);
    if (connectionLevel.count(id)) {
      ASSERT_NE(row, nullptr) << id;
      EXPECT_EQ(row->sender, MessageSender::kAnyConnection) << id;
      // Only sender and handler are checked for these rows, not their names.
      EXPECT_EQ(row->handler, nullptr) << id << ": the listener answers it";
    } else if (beforeLogon.count(id)) {
      ASSERT_NE(row, nullptr) << id;
      EXPECT_EQ(row->sender, MessageSender::kAnyClient) << id;
      EXPECT_EQ(row->name, beforeLogon.at(id)) << id;
      EXPECT_NE(row->handler, nullptr) << id;
    } else if (holes.count(id)) {
      ASSERT_NE(row, nullptr) << id;
      EXPECT_EQ(row->sender, MessageSender::kNoOne) << id;
      // A hole has a row that no one may send and no handler to run.
      EXPECT_EQ(row->handler, nullptr) << id;
    } else if (LoggedOnIds().count(id)) {
      ASSERT_NE(row, nullptr) << id;
      EXPECT_EQ(row->sender, MessageSender::kLoggedOn) << id;
      EXPECT_EQ(row->name, LoggedOnIds().at(id)) << id;
    } else {
      // An id in no group must have no row at all, and continue keeps it out of the count; 7999
      // and 8066, the neighbours of the client range, are such ids.
      EXPECT_EQ(row, nullptr) << id;
      continue;
    }
    ++expected;
  }
  size_t count = 0;
  const MessageEntry *table = GetMessageTable(&count);
  EXPECT_EQ(count, expected);
  // Strictly ascending ids also rule out two rows for one id.
  for (size_t i = 1; i < count; ++i) EXPECT_LT(table[i - 1].id, table[i].id) << "ascending";
  // 8000 is the lowest key in LoggedOnIds.
  EXPECT_EQ(kFirstClientRequestId, 8000u);
}

TEST(MessageTable, OnlyLoggedOnIdsTakeAHandler) {
  // One id from each group that is not served after logon, plus the two ids just outside the
  // client range; each must be refused with -1.
  for (uint32_t id : {1u, 7u, 8u, 6003u, 6007u, 8050u, 8003u, 8005u, 8027u, 7999u, 8066u})
    EXPECT_EQ(SetClientRequestHandler(id, NoReply), -1) << id;
  const MessageEntry *row = FindMessage(8065);
  ASSERT_NE(row, nullptr);
  // The handler is saved so that the last line can put it back, because the table is shared with
  // every later test in the process.
  RequestHandler kept = row->handler;
  ASSERT_EQ(SetClientRequestHandler(8065, NoReply), 0);
  // The new pointer is visible through FindMessage, so lookups read the same row that
  // SetClientRequestHandler writes.
  EXPECT_EQ(FindMessage(8065)->handler, NoReply);
  ASSERT_EQ(SetClientRequestHandler(8065, kept), 0);
}

}  // namespace
