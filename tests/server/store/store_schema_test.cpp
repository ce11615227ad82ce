// Creation and upgrade of the schema, and the tables rewritten whole.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/store/authgrouprow.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "server/store/odbc_tables.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

// Runs once for each dialect from AvailableStoreDialects, so every check below must hold on each
// database the build can reach.
class StoreSchema : public StoreTest {};

// Lines the store logs when it adds a missing column or index; the tests count each one to show
// the step ran exactly once.
const char *const kCreatingLines[] = {
    "Creating assignedTo column on QUORV",
    "Creating assignedTo column on AUTHHIST",
    "Creating MRL_ROWID column on AUTHHIST",
    "Creating index on column reference in AUTHHIST",
    "Creating index on column entryTime in AUTHHIST",
    "Creating index on column MRL_ROWID in AUTHHIST",
};

TEST_P(StoreSchema, FirstStartCreatesEverythingOnceAndTheNextNothing) {
  StartStore();
  // Each line must appear exactly once: a count of zero means the step was skipped, and two means
  // it ran twice.
  for (const char *line : kCreatingLines) EXPECT_EQ(1u, CountInLog(line)) << line << Log();
  for (const char *table : {"QUORV", "AUTHHIST", "AUTHGROUPS", "AUTHGUID", "AUTHRULES"})
    EXPECT_EQ(1, ODBCDoesTableExist(table)) << table;
  // ARM_RULES is expected not to exist after a first start.
  EXPECT_EQ(0, ODBCDoesTableExist("ARM_RULES"));
  EXPECT_EQ(1, ODBCAssignedColExists("QUORV"));
  EXPECT_EQ(1, ODBCAssignedColExists("AUTHHIST"));
  EXPECT_EQ(1, ODBCRowIDExists());
  EXPECT_EQ(1, ODBCIndexExists("IX_AUTHHIST_MRL_ROWID", "AUTHHIST"));
  EXPECT_EQ(1, ODBCIndexExists("IX_QUORV_REFERENCE", "QUORV"));
  // The index is looked up by name and table together, so the same name under AUTHHIST is expected
  // to be absent.
  EXPECT_EQ(0, ODBCIndexExists("IX_QUORV_REFERENCE", "AUTHHIST"));

  AuthEntry e = MakeEntry("KEEP");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  // The entry is written before the connection closes, so the restart below can show that rows
  // survive.
  ODBCCloseConnection();

  // A restart finds the schema complete and the entry still there.
  size_t before = Log().size();
  // The connection text is given again before the second start.
  ODBCSetConnectionTexts(db().connectionString().c_str(), nullptr, nullptr);
  StartStore();
  // A complete schema must produce no Creating line at all, so nothing is altered on restart.
  EXPECT_EQ(Log().find("Creating", before), std::string::npos) << Log();
  AuthEntry found;
  EXPECT_NE(ODBCFindCurrentAuthEntry("KEEP", &found), nullptr);
}

TEST_P(StoreSchema, CreateAuthTablesFailsOnAnExistingTable) {
  StartStore();
  AuthEntry e = MakeEntry("H");
  // One history row is written first, so the failed create can be shown to leave it in place.
  ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  // Creating over tables that already exist returns -1 and does not replace them, as the row count
  // below shows.
  EXPECT_EQ(-1, ODBCCreateAuthTables());
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 1);
  // Unlike the create, the group ensure step accepts an existing table and returns 0.
  EXPECT_EQ(0, ODBCEnsureAuthGroupsExist());  // the ensure texts may run again
}

// The schema of an older server: entry tables without assignedTo and
// MRL_ROWID, no AUTHRULES, rows already present.
void CreateOldSchema(StoreDatabase &db) {
  // NameType(n) gives the dialect's text type for n characters; 31 is used for names and
  // references.
  std::string t31 = db.NameType(31);
  std::string columns = "(routeName " + t31 + ", routeVersion int, stateNumber int, reference " +
                        t31 + ", entryTime int, status int, numRemindersSent int, archTable " +
                        t31 + ", archField " + t31 + ", archValue " + t31 + ", docRef " +
                        db.NameType(127) + ", other " + db.NameType(2047) +
                        ", changeNeeded int, comment " + db.NameType(255);
  // user1 to user8 follow comment, which makes 24 columns; the INSERTs below give their values by
  // position, so this order must match them.
  for (int n = 1; n <= 8; n++) columns += ", user" + std::to_string(n) + " " + db.NameType(255);
  columns += ", username " + t31 + ", action int)";
  ASSERT_TRUE(db.Exec("CREATE TABLE QUORV" + columns)) << db.lastError();
  ASSERT_TRUE(db.Exec("CREATE TABLE AUTHHIST" + columns)) << db.lastError();
  // The four rows cover each case of the assignedTo fill: an exact route with state 2, a lowercase
  // route with state 1 plus the 4096 flag, a state with no rule, and a route with no rules.
  const struct {
    const char *route;
    int state;
    const char *reference;
    int time;
  } rows[] = {{"Invoices", 2, "Q2", 50},
              {"invoices", 4096 + 1, "Q4097", 50},
              {"Invoices", 1024, "QDONE", 50},
              {"Orders", 1, "QORDER", 40}};
  for (const auto &r : rows) {
    std::string values = "('" + std::string(r.route) + "', 1, " + std::to_string(r.state) + ", '" +
                         r.reference + "', " + std::to_string(r.time) +
                         ", 0, 0, '', '', '', '', '', 0, ''" +
                         ", '', '', '', '', '', '', '', '', 'bob', 1)";
    ASSERT_TRUE(db.Exec("INSERT INTO QUORV VALUES " + values)) << db.lastError();
    ASSERT_TRUE(db.Exec("INSERT INTO AUTHHIST VALUES " + values)) << db.lastError();
  }
}

TEST_P(StoreSchema, UpgradeAddsColumnsFillsThemAndNumbersHistory) {
  CreateOldSchema(db());
  // The old tables are started first, then rules are written, and only then is the schema
  // completed, because the assignedTo fill reads AUTHRULES.
  ASSERT_EQ(0, ODBCStartDatabase()) << Log();
  const AuthRuleRow rules[] = {{"Invoices", 1, "alice"}, {"Invoices", 2, "\\Managers"}};
  EXPECT_EQ(0, ODBCWriteAuthRules(rules, 2)) << Log();
  ASSERT_EQ(0, ODBCCompleteSchema()) << Log();
  // Each upgrade step is logged exactly once, as on a fresh database.
  for (const char *line : kCreatingLines) EXPECT_EQ(1u, CountInLog(line)) << line;

  // Matched on route name without regard to case and on the state less
  // the query flag; rows without a rule keep NULL.
  for (const char *table : {"QUORV", "AUTHHIST"}) {
    std::string t = table;
    EXPECT_EQ(db().Text("SELECT assignedTo FROM " + t + " WHERE reference = 'Q2'"), "\\Managers")
        << t;
    // For Q4097, 4097 less the 4096 flag is state 1, and "invoices" matches "Invoices", so rule 1
    // gives alice.
    EXPECT_EQ(db().Text("SELECT assignedTo FROM " + t + " WHERE reference = 'Q4097'"), "alice")
        << t;
    // QDONE's state 1024 has no rule, and Orders has no rules at all, so both read back NULL,
    // shown as "<null>".
    EXPECT_EQ(db().Text("SELECT assignedTo FROM " + t + " WHERE reference = 'QDONE'"), "<null>")
        << t;
    EXPECT_EQ(db().Text("SELECT assignedTo FROM " + t + " WHERE reference = 'QORDER'"), "<null>")
        << t;
  }
  // Existing history rows are numbered in insertion order, new ones after.
  std::vector<std::string> ids = db().Column("SELECT MRL_ROWID FROM AUTHHIST ORDER BY MRL_ROWID");
  // All four old rows must have received a number.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(db().Column("SELECT reference FROM AUTHHIST ORDER BY MRL_ROWID"),
            (std::vector<std::string>{"Q2", "Q4097", "QDONE", "QORDER"}));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST WHERE MRL_ROWID IS NULL"), 0);
  AuthEntry e = MakeEntry("Q2");
  // entryTime 50 equals that of the old Q2 row, so entryTime alone cannot be what puts the new row
  // second.
  e.entryTime = 50;
  SetField(e.comment, "newest");
  ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  // The new row's MRL_ROWID is above the largest one given to the old rows, all of which have an
  // empty comment.
  EXPECT_GT(db().Int("SELECT MRL_ROWID FROM AUTHHIST WHERE comment = 'newest'"),
            db().Int("SELECT MAX(MRL_ROWID) FROM AUTHHIST WHERE comment = ''"));
  // count works both ways: up to 10 rows are asked for, and on return it holds the number of rows
  // given back.
  int32_t count = 10;
  AuthEntry *history = ODBCGetAuthHistory("Q2", &count);
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(history[1].comment, "newest");
  // The returned array is released with std::free.
  std::free(history);

  for (const char *index :
       {"IX_AUTHHIST_REFERENCE", "IX_AUTHHIST_ENTRYTIME", "IX_AUTHHIST_MRL_ROWID"})
    EXPECT_EQ(1, ODBCIndexExists(index, "AUTHHIST")) << index;
}

TEST_P(StoreSchema, DefaultNamesFallBackToUserN) {
  StartStore();
  ASSERT_EQ(0, ODBCEnsureDefaultNamesTableExists());
  // A null array stores the fallback "User N" at each position from 1 to 8.
  ASSERT_EQ(0, ODBCWriteDefaultNames(nullptr)) << Log();
  EXPECT_EQ(db().Column("SELECT udname FROM AUTHUDNAMES ORDER BY udpos"),
            (std::vector<std::string>{"User 1", "User 2", "User 3", "User 4", "User 5", "User 6",
                                      "User 7", "User 8"}));
  // The empty string at position 3 and the null at position 8 also fall back to "User N"; every
  // other name is stored as given.
  const char *names[8] = {"Amount", "Supplier", "", "Cost centre", "E", "F", "G", nullptr};
  ASSERT_EQ(0, ODBCWriteDefaultNames(names));
  EXPECT_EQ(db().Column("SELECT udname FROM AUTHUDNAMES ORDER BY udpos"),
            (std::vector<std::string>{"Amount", "Supplier", "User 3", "Cost centre", "E", "F", "G",
                                      "User 8"}));
}

TEST_P(StoreSchema, RulesAreRewrittenWhole) {
  StartStore();
  const AuthRuleRow first[] = {{"A", 1, "x"}, {"A", 2, "y"}};
  ASSERT_EQ(0, ODBCWriteAuthRules(first, 2));
  // The second write replaces the first whole, so the rules for A are gone; the 44-character name
  // is expected back cut to its first 31 characters.
  const AuthRuleRow second[] = {{"B", 1, "someone.with.a.very.long.address@example.org"}};
  ASSERT_EQ(0, ODBCWriteAuthRules(second, 1));
  EXPECT_EQ(db().Column("SELECT assignedTo FROM AUTHRULES"),
            (std::vector<std::string>{
                std::string("someone.with.a.very.long.address@example.org").substr(0, 31)}));
}

// Builds a group row by filling its fixed-size name fields through SetField.
AuthGroupRow Row(const char *group, const char *user) {
  AuthGroupRow row;
  SetField(row.groupName, group);
  SetField(row.userName, user);
  return row;
}

TEST_P(StoreSchema, GroupsAreReadInOrderWithoutRegardToCase) {
  StartStore();
  // With an empty table, zero rows are read and the getter returns null with count set to 0.
  EXPECT_EQ(0, ODBCReadAuthGroupRows());
  int count = -1;
  EXPECT_EQ(ODBCGetAuthGroupRowArray(&count), nullptr);
  EXPECT_EQ(count, 0);

  const AuthGroupRow rows[] = {Row("managers", "bob"), Row("Clerks", "zed"), Row("Managers", "Al"),
                               Row("clerks", "Amy")};
  ASSERT_EQ(0, ODBCReplaceAuthGroups(rows, 4)) << Log();
  ASSERT_EQ(4, ODBCReadAuthGroupRows()) << Log();
  const AuthGroupRow *read = ODBCGetAuthGroupRowArray(&count);
  ASSERT_EQ(count, 4);
  // Expected order: clerks before managers whatever their case, and within each group users in
  // name order, so Amy, zed, then Al, bob.
  const char *users[] = {"Amy", "zed", "Al", "bob"};
  for (int i = 0; i < 4; i++) EXPECT_STREQ(read[i].userName, users[i]) << i;
  // Both managers rows are found by 'MANAGERS', whatever case they were written in.
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGROUPS WHERE groupName = 'MANAGERS'"), 2);

  // A null array with 0 rows empties the table.
  ASSERT_EQ(0, ODBCReplaceAuthGroups(nullptr, 0));
  EXPECT_EQ(0, ODBCReadAuthGroupRows());
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGROUPS"), 0);
}

TEST_P(StoreSchema, FailedGroupReplacementKeepsTheOldRows) {
  // A table that refuses one user name, so that the replacement fails
  // half way through.
  ASSERT_TRUE(db().Exec("CREATE TABLE AUTHGROUPS(GROUPNAME " + db().NameType(31) + ", USERNAME " +
                        db().NameType(31) + " CHECK (USERNAME <> 'refused'))"))
      << db().lastError();
  // The CHECK rejects 'refused', so the second row of the bad replacement fails after the first
  // has gone in.
  StartStore();
  const AuthGroupRow old[] = {Row("G", "a"), Row("G", "b")};
  ASSERT_EQ(0, ODBCReplaceAuthGroups(old, 2));
  const AuthGroupRow bad[] = {Row("H", "c"), Row("H", "refused")};
  // The replacement fails with -1, and no transaction is left open.
  EXPECT_EQ(-1, ODBCReplaceAuthGroups(bad, 2));
  EXPECT_EQ(0, ODBCInTransaction());
  // The old rows a and b remain, so the delete and the first insert were both undone.
  EXPECT_EQ(db().Column("SELECT USERNAME FROM AUTHGROUPS ORDER BY USERNAME"),
            (std::vector<std::string>{"a", "b"}));
  // Autocommit is back on: the next change is seen at once.
  const AuthGroupRow good[] = {Row("H", "c")};
  // The next replacement succeeds and is visible at once.
  ASSERT_EQ(0, ODBCReplaceAuthGroups(good, 1));
  EXPECT_EQ(db().Column("SELECT USERNAME FROM AUTHGROUPS"), (std::vector<std::string>{"c"}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, StoreSchema, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
