// The rules wired into the server's start-up, against each database: the
// routes loaded from the home directory, AUTHRULES, AUTHUDNAMES and the rule
// mapping tables written from them (again after a rules file is put), and
// every entry written through the store carrying the recipient of its state
// in assignedTo.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/front/rules_startup.h"
#include "server/front/servermain.h"
#include "server/front/settings.h"
#include "server/front/wiring.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/rules/rules_tables.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "server/store/odbc_tables.h"
#include "tests/server/rules/rules_fixture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Route "Approval": alice, the group Managers, auto-accept; route
// "Default": carol, with two user-data names.
Bytes WiringRules() {
  // Approval's stateCount is 3, so the next three 136-byte state records are its states in order:
  // alice, \Managers and ##AUTOACCEPT##.
  Bytes b = RulesHeader(2);
  Append(b, Image(296).Text(0, "Approval").Word(36, 3).bytes);
  Append(b, Image(136).Text(0, "alice").bytes);
  Append(b, Image(136).Text(0, "\\Managers").bytes);
  Append(b, Image(136).Text(0, "##AUTOACCEPT##").bytes);
  Append(
      b,
      Image(296).Text(0, "Default").Word(36, 1).Text(40, "Cost centre").Text(104, "Project").bytes);
  Append(b, Image(136).Text(0, "carol").bytes);
  return b;
}

// Route "Other": dave.
Bytes OtherRules() {
  Bytes b = RulesHeader(1);
  Append(b, Image(296).Text(0, "Other").Word(36, 1).bytes);
  Append(b, Image(136).Text(0, "dave").bytes);
  return b;
}

class RulesWiring : public StoreTest {
 protected:
  // Returns early when the dialect is skipped or the store set-up failed; home_ then stays empty
  // and TearDown removes nothing.
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    home_ = orvixtest::MakeTempDir("ruleswiring") + "/";
    WriteBytes(home_ + "authrules.dat", WiringRules());
    g_server.homeDir = home_;
    // Upper case, while the route is named "Default", yet the tests expect Default's user-data
    // names in AUTHUDNAMES.
    g_settings.defaultRoute = "DEFAULT";
    InstallAreaHooks();
  }
  // Resets every global that SetUp or the tests touch, so each dialect's run starts with an empty
  // route list, no file stamp and default options.
  void TearDown() override {
    FreeRouteList();
    // Without this, the next test's reload check would compare against the time of this test's
    // file.
    ResetRulesFileTimeStamp();
    SetRulesOptions(RulesOptions());
    g_server.homeDir.clear();
    g_settings.defaultRoute.clear();
    g_settings.odbcStoreRules = 0;
    if (!home_.empty()) orvixtest::RemoveTree(home_);
    StoreTest::TearDown();
  }
  // The current row's, or the latest history row's.
  std::string AssignedTo(const std::string &table, const std::string &reference) {
    // AUTHHIST holds one row per write; sorting by MRL_ROWID descending puts the newest row first
    // for db().Text.
    std::string order = table == "AUTHHIST" ? " ORDER BY MRL_ROWID DESC" : "";
    return db().Text("SELECT assignedTo FROM " + table + " WHERE reference = '" + reference + "'" +
                     order);
  }

  std::string home_;
};

TEST_P(RulesWiring, StartUpMirrorsTheRoutesIntoTheDatabase) {
  // Start-up copies the home directory and the default route from the server globals into the
  // rules options, as the next checks confirm.
  ASSERT_EQ(StartupLoadRules(), 0);
  EXPECT_EQ(GetRouteCount(), 2);
  EXPECT_EQ(GetRulesOptions().homeDir, home_);
  EXPECT_EQ(GetRulesOptions().defaultRoute, "DEFAULT");
  // The order is start the database, write rules and names, then complete the schema; the
  // AUTHRULES and AUTHUDNAMES checks below depend on that sequence.
  ASSERT_EQ(ODBCStartDatabase(), 0) << Log();
  WriteRulesAndNames();
  ASSERT_EQ(ODBCCompleteSchema(), 0) << Log();

  const std::string order = " FROM AUTHRULES ORDER BY routeName, stateNumber";
  EXPECT_EQ(db().Column("SELECT routeName" + order),
            (std::vector<std::string>{"Approval", "Approval", "Approval", "Default"}));
  // The cast gives a text column, which Column reads in every dialect.
  EXPECT_EQ(db().Column("SELECT CAST(stateNumber AS VARCHAR(8))" + order),
            (std::vector<std::string>{"1", "2", "3", "1"}));
  EXPECT_EQ(db().Column("SELECT assignedTo" + order),
            (std::vector<std::string>{"alice", "\\Managers", "##AUTOACCEPT##", "carol"}));
  // All eight udpos slots exist; the empty ones get "User n" placeholders.
  EXPECT_EQ(db().Column("SELECT udname FROM AUTHUDNAMES ORDER BY udpos"),
            (std::vector<std::string>{"Cost centre", "User 2", "Project", "User 4", "User 5",
                                      "User 6", "User 7", "User 8"}));
}

TEST_P(RulesWiring, EveryAddAndMoveCarriesTheRecipientOfItsState) {
  ASSERT_EQ(StartupLoadRules(), 0);
  StartStore();
  AuthEntry e = MakeEntry("WIRED");
  // Lower case, yet the recipient of Approval's state 1 is expected, so the route is found
  // whatever the case.
  SetField(e.routeName, "approval");
  ASSERT_EQ(ODBCAddNewAuthEntry(&e), 0) << Log();
  EXPECT_EQ(AssignedTo("QUORV", "WIRED"), "alice");
  struct Move {
    int32_t state;
    const char *assignedTo;
  } moves[] = {{2, "\\Managers"}, {4097, "alice"}, {3, "##AUTOACCEPT##"}, {1024, ""}, {7, ""}};
  for (const Move &m : moves) {
    e.stateNumber = m.state;
    ASSERT_EQ(ODBCWriteAuthEntry(&e), 0) << Log();
    EXPECT_EQ(AssignedTo("QUORV", "WIRED"), m.assignedTo) << m.state;
    EXPECT_EQ(AssignedTo("AUTHHIST", "WIRED"), m.assignedTo) << m.state;
  }
}

TEST_P(RulesWiring, WithoutARulesFileTheServerRunsWithNoRoutes) {
  // With the home directory gone the file cannot be opened, yet start-up still succeeds and only
  // logs the failure.
  orvixtest::RemoveTree(home_);
  ASSERT_EQ(StartupLoadRules(), 0);
  EXPECT_EQ(GetRouteCount(), 0);
  EXPECT_NE(Log().find("Unable to open routes and rules file " + home_ + "authrules.dat"),
            std::string::npos);
  ASSERT_EQ(ODBCStartDatabase(), 0) << Log();
  WriteRulesAndNames();
  ASSERT_EQ(ODBCCompleteSchema(), 0) << Log();
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHRULES"), 0);
  EXPECT_EQ(db().Column("SELECT udname FROM AUTHUDNAMES ORDER BY udpos"),
            (std::vector<std::string>{"User 1", "User 2", "User 3", "User 4", "User 5", "User 6",
                                      "User 7", "User 8"}));
  AuthEntry e = MakeEntry("NOROUTE");
  ASSERT_EQ(ODBCAddNewAuthEntry(&e), 0) << Log();
  // The entry names no route, so nothing is assigned.
  EXPECT_EQ(AssignedTo("QUORV", "NOROUTE"), "");
}

// With ODBCStoreRules set: the tables follow the routes loaded at start-up,
// then those of a rules file put by a client, as 8033 loads it.
TEST_P(RulesWiring, ARulesPutRewritesTheTablesFromTheRoutesNowLoaded) {
  // Turns on the rule mapping tables, which StartupRuleMappingTables fills from the routes loaded,
  // in their list order.
  g_settings.odbcStoreRules = 1;
  ASSERT_EQ(StartupLoadRules(), 0);
  EXPECT_EQ(GetRulesOptions().storeRules, 1);
  ASSERT_EQ(ODBCStartDatabase(), 0) << Log();
  ASSERT_EQ(StartupRuleMappingTables(), 0) << Log();
  WriteRulesAndNames();
  ASSERT_EQ(ODBCCompleteSchema(), 0) << Log();
  EXPECT_EQ(db().Column("SELECT name FROM ARM_RULES ORDER BY pos"),
            (std::vector<std::string>{"Approval", "Default"}));

  WriteBytes(home_ + "authrules.dat", OtherRules());
  // GetRulesFileName gives the authrules.dat path under the home directory, the same file written
  // just above.
  ASSERT_EQ(LoadRulesFile(GetRulesFileName(home_.c_str())), 0);
  // Rewrites AUTHRULES, the ARM tables and AUTHUDNAMES from the routes now in memory; the earlier
  // rows are gone afterwards.
  RewriteRulesTables();
  EXPECT_EQ(db().Column("SELECT routeName FROM AUTHRULES"), (std::vector<std::string>{"Other"}));
  EXPECT_EQ(db().Column("SELECT assignedTo FROM AUTHRULES"), (std::vector<std::string>{"dave"}));
  EXPECT_EQ(db().Column("SELECT name FROM ARM_RULES ORDER BY pos"),
            (std::vector<std::string>{"Other"}));
  EXPECT_EQ(db().Column("SELECT username FROM ARM_STATES ORDER BY pos"),
            (std::vector<std::string>{"dave"}));
  // default_route names a route no longer loaded.
  EXPECT_EQ(db().Column("SELECT udname FROM AUTHUDNAMES ORDER BY udpos"),
            (std::vector<std::string>{"User 1", "User 2", "User 3", "User 4", "User 5", "User 6",
                                      "User 7", "User 8"}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, RulesWiring, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
