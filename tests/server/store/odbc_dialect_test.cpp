// The SQL Server statement texts cannot run here; they are checked against
// the texts as the database expects them, typed in again.
#include "server/store/odbc_dialect.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "server/store/odbc_entries.h"

namespace {

// Fills a printf-style statement text with up to three strings through a 2048-byte buffer.
// snprintf ignores arguments the format does not use, so texts with one or two placeholders can
// take the empty defaults. A result longer than 2047 characters is cut short and then fails the
// comparison rather than overrunning.
std::string Format(const char *format, const char *a, const char *b = "", const char *c = "") {
  char buffer[2048];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// The SQL Server dialect is looked up by its enum value. Its texts hold %s placeholders for table,
// index and column names, which Format fills in.
TEST(SqlServerTexts, EntryTablesAndUpgradesWordForWord) {
  const StoreDialect *d = GetStoreDialect(StoreDbms::SqlServer);
  ASSERT_NE(d, nullptr);
  // The comparison is character for character, so the expected text keeps every tab pair and the
  // space in "varchar (255)" of user4 exactly as the dialect holds them.
  EXPECT_EQ(Format(d->createEntryTable, "AUTHHIST"),
            "CREATE TABLE AUTHHIST(routeName varchar(31), routeVersion int, stateNumber int, "
            "reference varchar(31), "
            "\t\tentryTime int, status int, numRemindersSent int, archTable varchar(31), archField "
            "varchar(31), "
            "archValue varchar(31), \t\tdocRef varchar(127), other varchar(2047), changeNeeded "
            "int, comment "
            "varchar(255), user1 varchar(255), user2 varchar(255), \t\tuser3 varchar(255), user4 "
            "varchar (255), "
            "user5 varchar(255), user6 varchar(255), user7 varchar(255), user8 varchar(255), "
            "\t\tusername "
            "varchar(31), action int)");
  // addRowId is a list of statements that ends at nullptr. For SQL Server it holds a single
  // identity-column statement, so the second slot is the end marker.
  EXPECT_EQ(Format(d->addRowId[0], "AUTHHIST"),
            "ALTER TABLE AUTHHIST ADD MRL_ROWID int identity(1,1)");
  EXPECT_EQ(d->addRowId[1], nullptr);
  EXPECT_EQ(Format(d->addAssignedTo, "QUORV"), "ALTER TABLE QUORV ADD assignedTo varchar(31)");
  // createIndex takes the index name, the table and the column, in that order, for its three
  // placeholders. The table is qualified with dbo.
  EXPECT_EQ(
      Format(d->createIndex, "IX_AUTHHIST_REFERENCE", "AUTHHIST", "reference"),
      "CREATE NONCLUSTERED INDEX IX_AUTHHIST_REFERENCE ON dbo.AUTHHIST ( reference ASC ) WITH "
      "(PAD_INDEX = "
      "OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF, ONLINE = OFF, "
      "ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]");
  // The assignedTo fill is kept as a head and a tail that join into one UPDATE ... FROM statement.
  // The state number is masked with 4095 before it is compared with AUTHRULES, so for example a
  // stored 4097 matches rule state 1.
  EXPECT_EQ(Format(d->fillAssignedToHead, "QUORV", "QUORV") +
                Format(d->fillAssignedToTail, "QUORV", "QUORV"),
            "UPDATE QUORV SET assignedTo = AUTHRULES.assignedTo FROM QUORV INNER JOIN AUTHRULES ON "
            "QUORV.routeName = AUTHRULES.routeName AND (QUORV.stateNumber & 4095) = "
            "AUTHRULES.stateNumber");
}

// The entry statements are shared by every system, so they are SQL
// Server's texts as well.
TEST(SqlServerTexts, EntryStatementsWordForWord) {
  // These texts come from the entries module rather than from a dialect, so one object serves
  // every database system.
  const EntryStatementTexts &t = ODBCEntryStatementTexts();
  EXPECT_EQ(Format(t.insert, "QUORV"),
            "INSERT INTO QUORV(routeName, routeVersion, stateNumber, reference, entryTime, status, "
            "numRemindersSent, archTable, archField, archValue, docRef, other, changeNeeded, "
            "comment, user1, "
            "user2, user3, user4, user5, user6, user7, user8, username, action, assignedTo) VALUES "
            "(?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  EXPECT_EQ(Format(t.update, "QUORV"),
            "UPDATE QUORV SET routeName = ?, routeVersion = ?, stateNumber = ?, reference = ?, "
            "entryTime = ?, "
            "\t\tstatus = ?, numRemindersSent = ?, archTable = ?, archField = ?, archValue = ?, "
            "docRef = ?, "
            "other = ?, \t\tchangeNeeded = ?, comment = ?, user1 = ?, user2 = ?, user3 = ?, user4 "
            "= ?, user5 = "
            "?, user6 = ?, user7 = ?, \t\tuser8 = ?, username = ?, action =?, assignedTo = ? WHERE "
            "reference = ?");
  // selectHead ends at FROM, and the find, history and range tails below are appended to it.
  // Unlike insert and update, it does not list assignedTo.
  EXPECT_EQ(Format(t.selectHead, "AUTHHIST"),
            "SELECT routeName, routeVersion, stateNumber, reference, entryTime, \t\tstatus, "
            "numRemindersSent, "
            "archTable, archField, archValue, docRef, other, \t\tchangeNeeded, comment, user1, "
            "user2, user3, "
            "user4, user5, user6, user7, \t\tuser8, username, action FROM AUTHHIST");
  EXPECT_STREQ(t.findTail, " WHERE reference = ?");
  // Rows with the same entryTime are put in order by MRL_ROWID, the column that addRowId adds.
  EXPECT_STREQ(t.historyTail, " WHERE reference = ? ORDER BY entryTime, MRL_ROWID");
  // Both bounds bind as parameters and both are inclusive.
  EXPECT_STREQ(t.rangeTail, " WHERE (entryTime >= ?) and (entryTime <= ?)");
  EXPECT_EQ(Format(t.deleteEntry, "AUTHHIST"), "DELETE FROM AUTHHIST WHERE reference = ?");
  EXPECT_STREQ(t.deleteGuid, "DELETE FROM AUTHGUID WHERE AUTHREF = ?");
  EXPECT_STREQ(t.insertGuid, "INSERT INTO AUTHGUID(AUTHREF, DocGUID) VALUES(?, ?)");
  EXPECT_STREQ(t.selectGuid, "SELECT DocGUID FROM AUTHGUID WHERE AUTHREF = ?");
  EXPECT_STREQ(t.insertGroup, "INSERT INTO AUTHGROUPS(groupName, userName) VALUES(?, ?)");
}

TEST(SqlServerTexts, ProbesAndEnsureTexts) {
  const StoreDialect *d = GetStoreDialect(StoreDbms::SqlServer);
  // Each probe returns one row holding 1 or 0. This table probe takes the table name as its only
  // placeholder.
  EXPECT_EQ(
      Format(d->tableProbe, "ARM_RULES"),
      "IF OBJECT_ID('ARM_RULES', 'U') IS NOT NULL BEGIN SELECT 1 END ELSE BEGIN SELECT 0 END");
  // The QUORV name is fixed inside this probe, so it is compared as it is, without Format.
  EXPECT_STREQ(d->quorvProbe,
               "IF OBJECT_ID('QUORV', 'U') IS NOT NULL BEGIN SELECT 1 END ELSE BEGIN SELECT 0 END");
  // The column probes test for a NULL length, which means the column is absent, so their branches
  // run the other way round: absent gives 0.
  EXPECT_EQ(
      Format(d->assignedToProbe, "QUORV"),
      "IF col_length('QUORV', 'assignedTo') IS NULL BEGIN SELECT 0 END ELSE BEGIN SELECT 1 END");
  EXPECT_EQ(
      Format(d->rowIdProbe, "AUTHHIST"),
      "IF col_length('AUTHHIST', 'MRL_ROWID') IS NULL BEGIN SELECT 0 END ELSE BEGIN SELECT 1 END");
  // indexProbe takes the index name and then the table, which it qualifies with dbo. inside
  // OBJECT_ID.
  EXPECT_EQ(Format(d->indexProbe, "IX_AUTHHIST_ENTRYTIME", "AUTHHIST"),
            "IF NOT EXISTS(SELECT * FROM sys.indexes WHERE name = 'IX_AUTHHIST_ENTRYTIME' AND "
            "object_id = "
            "OBJECT_ID('dbo.AUTHHIST')) BEGIN SELECT 0 END ELSE BEGIN SELECT 1 END");
  // Each ensure text creates its table only when sys.tables lacks it, so it can run again on a
  // store that already has the table.
  EXPECT_STREQ(d->ensureGroupsTable,
               "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHGROUPS') CREATE TABLE "
               "AUTHGROUPS(GROUPNAME VARCHAR(31), USERNAME VARCHAR(31))");
  // The one change: DocGUID holds the 40 characters a client may send.
  EXPECT_STREQ(d->ensureGuidTable,
               "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHGUID') CREATE TABLE "
               "AUTHGUID(AUTHREF "
               "VARCHAR(31) PRIMARY KEY, DocGUID VARCHAR(40))");
  EXPECT_STREQ(d->ensureRulesTable,
               "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHRULES') CREATE TABLE "
               "AUTHRULES(routeName VARCHAR(31), stateNumber int, assignedTo VARCHAR(31))");
  EXPECT_STREQ(d->ensureNamesTable,
               "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHUDNAMES') CREATE TABLE "
               "AUTHUDNAMES(udpos int, udname VARCHAR(31))");
  // sessionSetup is a nullptr-ended list. For SQL Server it is empty, so no statement runs after
  // connecting.
  EXPECT_EQ(d->sessionSetup[0], nullptr);
}

// FindStoreDialect maps a DBMS name to its dialect. A name it does not know, such as MySQL, gives
// nullptr rather than a default dialect.
TEST(StoreDialects, ChosenByDbmsName) {
  EXPECT_EQ(FindStoreDialect("Microsoft SQL Server")->dbms, StoreDbms::SqlServer);
  EXPECT_EQ(FindStoreDialect("SQLite")->dbms, StoreDbms::Sqlite);
  EXPECT_EQ(FindStoreDialect("PostgreSQL")->dbms, StoreDbms::Postgres);
  EXPECT_EQ(FindStoreDialect("MySQL"), nullptr);
  // A null name is accepted and gives nullptr.
  EXPECT_EQ(FindStoreDialect(nullptr), nullptr);
  // Only SQL Server gets the SQL Server column text.
  for (StoreDbms other : {StoreDbms::Sqlite, StoreDbms::Postgres})
    EXPECT_EQ(std::string(GetStoreDialect(other)->addRowId[0]).find("identity(1,1)"),
              std::string::npos);
}

}  // namespace
