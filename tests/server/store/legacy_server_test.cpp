// The real server program with an older installation's files, on each
// database: -u upgrades the auth files, -i imports them and ends, and the
// rule mapping tables follow the routes at start-up when ODBCStoreRules is
// set.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/authclient.h"
#include "tests/support/entry_image.h"
#include "tests/support/hang_guard.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

using orvixtest::AuthFileBytes;
using orvixtest::U32Bytes;

std::string Record(const std::string &reference, int version, uint32_t time) {
  orvixtest::EntryFields f;
  f.routeName = "Invoices";
  f.stateNumber = 2;
  f.reference = reference;
  f.entryTime = time;
  f.other = "kept";
  return orvixtest::EntryImage(f, version);
}

// A rules file typed from its layout: route "Buy" with one state "bob"
// whose one action (GOTO STATE 1024) has one condition (USER8 CONTAINS x).
std::string RulesFile() {
  std::string route(296, '\0'), state(136, '\0'), action(268, '\0'), condition(272, '\0');
  route.replace(0, 3, "Buy");
  orvixtest::PutWordAt(route, 36, 1);
  state.replace(0, 3, "bob");
  orvixtest::PutWordAt(state, 132, 1);
  orvixtest::PutWordAt(action, 0, 1);
  orvixtest::PutWordAt(action, 8, 1);
  action.replace(12, 4, "1024");
  orvixtest::PutWordAt(condition, 0, 1);
  orvixtest::PutWordAt(condition, 4, 22);
  orvixtest::PutWordAt(condition, 8, 8);
  orvixtest::PutWordAt(condition, 12, 1);
  condition.replace(16, 1, "x");
  return U32Bytes(3) + U32Bytes(1) + route + state + action + condition;
}

class LegacyServer : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    loginPort_ = standin_.Start();
    ASSERT_NE(loginPort_, 0);
  }
  void TearDown() override {
    standin_.Stop();
    StoreTest::TearDown();
  }
  std::string Ini(const std::string &more = "") {
    return orvixtest::LoginServerIni(loginPort_, db().connectionString()) + more;
  }
  std::string Output(orvixtest::ServerProcess &s) { return s.Stdout() + s.Stderr(); }

  orvixtest::LoginStandin standin_;
  uint16_t loginPort_ = 0;
};

// An installation from before the rules file: a state map and auth files of
// version 1.
TEST_P(LegacyServer, UpgradeAndImportBringOldFilesIntoTheDatabase) {
  orvixtest::ServerProcess server;
  server.SetIni(Ini());
  std::string map(356, '\0');
  map.replace(0, 8, "Invoices");
  orvixtest::PutWordAt(map, 32, 1);
  orvixtest::PutWordAt(map, 36, 1);
  map.replace(72, 5, "alice");
  orvixtest::PutWordAt(map, 200, 1024);
  orvixtest::PutWordAt(map, 204, 2048);
  orvixtest::PutWordAt(map, 208, 4097);
  orvixtest::WriteWholeFile(server.Home() + "statemap.dat", U32Bytes(1) + U32Bytes(1) + map);
  orvixtest::WriteWholeFile(server.Home() + "auth.dat",
                            AuthFileBytes(1, {Record("OLD-1", 1, 1000), Record("OLD-2", 1, 2000)}));
  orvixtest::WriteWholeFile(server.Home() + "authhistory.dat",
                            AuthFileBytes(1, {Record("OLD-1", 1, 900)}));
  server.SetSwitches({"-u", "-i"});
  EXPECT_EQ(server.RunToExit(ORVIX_SERVER_BIN), 0) << Output(server);
  EXPECT_EQ(db().Column("SELECT reference FROM QUORV ORDER BY reference"),
            (std::vector<std::string>{"OLD-1", "OLD-2"}));
  EXPECT_EQ(db().Int("SELECT entryTime FROM QUORV WHERE reference = 'OLD-2'"), 2000);
  EXPECT_EQ(db().Text("SELECT other FROM QUORV WHERE reference = 'OLD-2'"), "kept");
  EXPECT_EQ(db().Int("SELECT entryTime FROM AUTHHIST WHERE reference = 'OLD-1'"), 900);
  // Both files were left at version 3 by the upgrade.
  EXPECT_EQ(orvixtest::ReadWholeFile(server.Home() + "auth.dat").substr(0, 4), U32Bytes(3));
  EXPECT_EQ(orvixtest::ReadWholeFile(server.Home() + "authhistory.dat").size(), 4u + 4700u);
  // The state map became the rules file, whose routes fill AUTHRULES.
  EXPECT_EQ(
      db().Column("SELECT routeName || ' ' || stateNumber || ' ' || assignedTo FROM AUTHRULES"),
      std::vector<std::string>{"Invoices 1 alice"});
}

TEST_P(LegacyServer, OldFilesThatCannotBeTakenEndTheRunWithTheirCode) {
  {
    // -i without -u: a file of version 2 is not imported.
    orvixtest::ServerProcess server;
    server.SetIni(Ini());
    orvixtest::WriteWholeFile(server.Home() + "auth.dat", AuthFileBytes(2, {Record("V2", 2, 1)}));
    server.SetSwitches({"-i"});
    EXPECT_EQ(server.RunToExit(ORVIX_SERVER_BIN), 5) << Output(server);
    EXPECT_NE(Output(server).find("Unable to read version number or not version 3 file"),
              std::string::npos);
  }
  {
    // -u with an auth file of an unknown version stops the start-up (-3 - 10).
    orvixtest::ServerProcess server;
    server.SetIni(Ini());
    const std::string file = AuthFileBytes(4, {Record("V4", 3, 1)});
    orvixtest::WriteWholeFile(server.Home() + "auth.dat", file);
    server.SetSwitches({"-u", "-i"});
    EXPECT_EQ(server.RunToExit(ORVIX_SERVER_BIN), 10 + 13) << Output(server);
    EXPECT_EQ(orvixtest::ReadWholeFile(server.Home() + "auth.dat"), file);
  }
  {
    // -u with neither a state map nor a rules file has no rules to upgrade
    // (-1).
    orvixtest::ServerProcess server;
    server.SetIni(Ini());
    server.SetSwitches({"-u", "-i"});
    EXPECT_EQ(server.RunToExit(ORVIX_SERVER_BIN), 11) << Output(server);
    EXPECT_NE(Output(server).find("AuthInit:Error converting rules for upgrade"),
              std::string::npos);
  }
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0) << "nothing was imported";
}

TEST_P(LegacyServer, TheRuleMappingTablesFollowTheRoutesAtStartUp) {
  orvixtest::ServerProcess server;
  server.SetIni(Ini("ODBCStoreRules=1\n"));
  orvixtest::WriteWholeFile(server.Home() + "authrules.dat", RulesFile());
  ASSERT_TRUE(server.Start(ORVIX_SERVER_BIN)) << Output(server);
  // The figures depend on the machine; the lines do not.
  EXPECT_TRUE(server.WaitForOutput("ODBCCreateAuthRulesMappingTables() took approx "));
  EXPECT_TRUE(server.WaitForOutput("ODBCWriteRules() + CreateMappings took approx "));
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(db().Column("SELECT pos || ' ' || name || ' ' || stateCount FROM ARM_RULES"),
            std::vector<std::string>{"0 Buy 1"});
  EXPECT_EQ(
      db().Column("SELECT pos || ' ' || route || ' ' || stateNumber || ' ' || username || ' ' || "
                  "actionCount FROM ARM_STATES"),
      std::vector<std::string>{"1 0 1 bob 1"});
  EXPECT_EQ(
      db().Column("SELECT pos || ' ' || state || ' ' || cmd || ' ' || params FROM ARM_ACTIONS"),
      std::vector<std::string>{"2 1 1 1024"});
  EXPECT_EQ(
      db().Column("SELECT d.DESCRIPTION || ' ' || c.op2 FROM ARM_CONDITIONS c, ARM_DESCRIPTIONS d "
                  "WHERE c.pos = 3 AND c.action = 2 AND d.VALUE_CODE = 2 AND d.VALUE = c.op1"),
      std::vector<std::string>{"USER8 x"});
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM ARM_DESCRIPTIONS"), 53);

  // A start that finds ARM_RULES keeps its rows as they are, whatever the
  // rules file now says.
  orvixtest::ServerProcess again;
  again.SetIni(Ini("ODBCStoreRules=1\n"));
  orvixtest::WriteWholeFile(again.Home() + "authrules.dat", U32Bytes(3) + U32Bytes(0));
  ASSERT_TRUE(again.Start(ORVIX_SERVER_BIN)) << Output(again);
  EXPECT_EQ(again.Stop(), 0);
  EXPECT_EQ(Output(again).find("ODBCCreateAuthRulesMappingTables() took"), std::string::npos);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM ARM_RULES"), 1);
}

TEST_P(LegacyServer, WithoutTheSettingNoMappingTableComesIntoBeing) {
  orvixtest::ServerProcess server;
  server.SetIni(Ini());
  orvixtest::WriteWholeFile(server.Home() + "authrules.dat", RulesFile());
  ASSERT_TRUE(server.Start(ORVIX_SERVER_BIN)) << Output(server);
  EXPECT_EQ(server.Stop(), 0);
  // Every start takes the missing-table path and says so.
  for (const char *step : {"ODBCCreateAuthRulesMappingTables() took approx ",
                           "ODBCWriteRules() + CreateMappings took approx "}) {
    const int took = orvixtest::SecondsAfter(Output(server), step);
    EXPECT_GE(took, 0) << step << Output(server);
    EXPECT_LE(took, orvixtest::kLoadMarginMs / 1000) << step;
  }
  for (const char *table :
       {"ARM_RULES", "ARM_STATES", "ARM_ACTIONS", "ARM_CONDITIONS", "ARM_DESCRIPTIONS"})
    EXPECT_EQ(db().Int(std::string("SELECT COUNT(*) FROM ") + table), -997) << table;
}

INSTANTIATE_TEST_SUITE_P(Dialects, LegacyServer, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
