/*
 * Holds one constant StoreDialect table for each of the three supported systems and two lookups
 * that pick a table, either by the driver's DBMS name or by the enum. Each table lists its texts
 * in the field order of StoreDialect, so a text in the wrong position ends up in the wrong field
 * without any compile error. Some tables share texts: kNoSetup, kDeleteAllRows and
 * kSelectCompletedLimit. The lists sessionSetup and addRowId each end at their first nullptr. Only
 * PostgreSQL fills the four list-cursor fields, and only SQLite sets listBoundsInText.
 */
#include "server/store/odbc_dialect.h"

#include <cstring>

namespace {

// SQL Server: the original texts, word for word, except that DocGUID holds
// the 40 characters a client may send.
const char kSqlServerEntryTable[] =
    "CREATE TABLE %s(routeName varchar(31), routeVersion int, stateNumber int, reference "
    "varchar(31), "
    "\t\t"
    "entryTime int, status int, numRemindersSent int, archTable varchar(31), archField "
    "varchar(31), "
    "archValue varchar(31), "
    "\t\t"
    "docRef varchar(127), other varchar(2047), changeNeeded int, comment varchar(255), user1 "
    "varchar(255), "
    "user2 varchar(255), "
    "\t\t"
    "user3 varchar(255), user4 varchar (255), user5 varchar(255), user6 varchar(255), user7 "
    "varchar(255), "
    "user8 varchar(255), "
    "\t\t"
    "username varchar(31), action int)";

// A single step is enough, because an identity column numbers the existing rows and every later
// insert by itself. With only one entry in the list, no transaction is needed around it.
const char *const kSqlServerAddRowId[] = {"ALTER TABLE %s ADD MRL_ROWID int identity(1,1)",
                                          nullptr};
// The first entry is already nullptr, so nothing is run after connect.
const char *const kNoSetup[] = {nullptr};

// SQLite has no TRUNCATE; neither SQLite nor PostgreSQL knows TOP.
const char kDeleteAllRows[] = "DELETE FROM %s";
// Shared by SQLite and PostgreSQL, which put the row count at the end instead of using TOP. For
// example, %d = 50 gives "... ORDER BY entryTime ASC LIMIT 50", with the cut-off still bound as
// parameter 1.
const char kSelectCompletedLimit[] =
    "SELECT reference FROM QUORV WHERE (entryTime <= ?) AND ((stateNumber = 1024) OR (stateNumber "
    "= 2048)) "
    "ORDER BY entryTime ASC LIMIT %d";

// fillAssignedToHead ends in " ON " and the tail supplies the join condition, so together they
// read "UPDATE t SET ... FROM t INNER JOIN AUTHRULES ON t.routeName = ... AND (t.stateNumber &
// 4095) = ...". The mask keeps only the low 12 bits of the entry's stateNumber before the
// comparison. The four nullptr cursor fields leave the driver to step through lists itself, and
// false keeps range bounds as bound parameters.
const StoreDialect kSqlServer = {
    StoreDbms::SqlServer,
    "Microsoft SQL Server",
    kNoSetup,
    kSqlServerEntryTable,
    "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHGROUPS') CREATE TABLE "
    "AUTHGROUPS(GROUPNAME "
    "VARCHAR(31), USERNAME VARCHAR(31))",
    "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHGUID') CREATE TABLE "
    "AUTHGUID(AUTHREF "
    "VARCHAR(31) PRIMARY KEY, DocGUID VARCHAR(40))",
    "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHRULES') CREATE TABLE "
    "AUTHRULES(routeName "
    "VARCHAR(31), stateNumber int, assignedTo VARCHAR(31))",
    "IF NOT EXISTS (SELECT * FROM sys.tables WHERE NAME = 'AUTHUDNAMES') CREATE TABLE "
    "AUTHUDNAMES(udpos int, "
    "udname VARCHAR(31))",
    "IF OBJECT_ID('%s', 'U') IS NOT NULL BEGIN SELECT 1 END ELSE BEGIN SELECT 0 END",
    "IF OBJECT_ID('QUORV', 'U') IS NOT NULL BEGIN SELECT 1 END ELSE BEGIN SELECT 0 END",
    "IF col_length('%s', 'assignedTo') IS NULL BEGIN SELECT 0 END ELSE BEGIN SELECT 1 END",
    "IF col_length('%s', 'MRL_ROWID') IS NULL BEGIN SELECT 0 END ELSE BEGIN SELECT 1 END",
    "IF NOT EXISTS(SELECT * FROM sys.indexes WHERE name = '%s' AND object_id = "
    "OBJECT_ID('dbo.%s')) BEGIN "
    "SELECT 0 END ELSE BEGIN SELECT 1 END",
    "ALTER TABLE %s ADD assignedTo varchar(31)",
    kSqlServerAddRowId,
    "CREATE NONCLUSTERED INDEX %s ON dbo.%s ( %s ASC ) WITH (PAD_INDEX = OFF, "
    "STATISTICS_NORECOMPUTE = OFF, "
    "SORT_IN_TEMPDB = OFF, DROP_EXISTING = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS = ON, "
    "ALLOW_PAGE_LOCKS = ON) ON "
    "[PRIMARY]",
    "UPDATE %s SET assignedTo = AUTHRULES.assignedTo FROM %s INNER JOIN AUTHRULES ON ",
    "%s.routeName = AUTHRULES.routeName AND (%s.stateNumber & 4095) = AUTHRULES.stateNumber",
    "TRUNCATE TABLE %s",
    "SELECT TOP %d reference FROM QUORV WHERE (entryTime <= ?) AND ((stateNumber = 1024) OR "
    "(stateNumber = "
    "2048)) ORDER BY entryTime ASC",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    false,
};

// The entry columns with the text types of one system.
#define ORVIX_ENTRY_COLUMNS(T31, T127, T255, T2047)                                               \
  "routeName " T31 ", routeVersion int, stateNumber int, reference " T31                          \
  ", entryTime int, status int, numRemindersSent int, archTable " T31 ", archField " T31          \
  ", archValue " T31 ", docRef " T127 ", other " T2047 ", changeNeeded int, comment " T255        \
  ", user1 " T255 ", user2 " T255 ", user3 " T255 ", user4 " T255 ", user5 " T255 ", user6 " T255 \
  ", user7 " T255 ", user8 " T255 ", username " T31 ", action int"

// SQLite: names compare without regard to case through the column collation,
// which the equality tests, joins, ORDER BY and indexes all follow. A column
// added by ALTER TABLE cannot number itself, so MRL_ROWID is filled from the
// rowid (insertion order) and kept by a trigger.
#define SQLITE_TEXT(n) "varchar(" #n ") COLLATE NOCASE"

// These three steps run in one transaction. The first adds the column, the second numbers the
// existing rows from rowid, and the trigger does the same for each new row. The trigger names
// AUTHHIST in its own body, so these steps fit only %s = AUTHHIST. IF NOT EXISTS lets the trigger
// step run again without error.
const char *const kSqliteAddRowId[] = {
    "ALTER TABLE %s ADD MRL_ROWID INTEGER", "UPDATE %s SET MRL_ROWID = rowid",
    "CREATE TRIGGER IF NOT EXISTS AUTHHIST_MRL_ROWID AFTER INSERT ON %s BEGIN "
    "UPDATE AUTHHIST SET MRL_ROWID = NEW.rowid WHERE rowid = NEW.rowid; END",
    nullptr};

const StoreDialect kSqlite = {
    StoreDbms::Sqlite,
    "SQLite",
    kNoSetup,
    "CREATE TABLE %s(" ORVIX_ENTRY_COLUMNS(SQLITE_TEXT(31), SQLITE_TEXT(127), SQLITE_TEXT(255),
                                           SQLITE_TEXT(2047)) ")",
    "CREATE TABLE IF NOT EXISTS AUTHGROUPS(GROUPNAME " SQLITE_TEXT(31) ", USERNAME " SQLITE_TEXT(
        31) ")",
    "CREATE TABLE IF NOT EXISTS AUTHGUID(AUTHREF " SQLITE_TEXT(
        31) " PRIMARY KEY, DocGUID varchar(40))",
    "CREATE TABLE IF NOT EXISTS AUTHRULES(routeName " SQLITE_TEXT(
        31) ", stateNumber int, assignedTo " SQLITE_TEXT(31) ")",
    "CREATE TABLE IF NOT EXISTS AUTHUDNAMES(udpos int, udname " SQLITE_TEXT(31) ")",
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '%s' COLLATE NOCASE",
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'QUORV' COLLATE NOCASE",
    "SELECT COUNT(*) FROM pragma_table_info('%s') WHERE name = 'assignedTo' COLLATE NOCASE",
    "SELECT COUNT(*) FROM pragma_table_info('%s') WHERE name = 'MRL_ROWID' COLLATE NOCASE",
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '%s' COLLATE NOCASE "
    "AND tbl_name = '%s' COLLATE NOCASE",
    "ALTER TABLE %s ADD assignedTo " SQLITE_TEXT(31),
    kSqliteAddRowId,
    "CREATE INDEX %s ON %s (%s)",
    "UPDATE %s SET assignedTo = AUTHRULES.assignedTo FROM AUTHRULES WHERE %s.routeName = "
    "AUTHRULES.routeName "
    "AND (%s.stateNumber & 4095) = AUTHRULES.stateNumber",
    "",
    kDeleteAllRows,
    kSelectCompletedLimit,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    true,
};

// PostgreSQL: citext compares without regard to case; the session speaks
// Windows-1252 so that 8-bit texts pass unchanged. Widths are kept by the
// store, which cuts every text to its column before binding.
const char *const kPostgresSetup[] = {"SET client_encoding TO 'WIN1252'",
                                      "CREATE EXTENSION IF NOT EXISTS citext", nullptr};
// GENERATED BY DEFAULT AS IDENTITY numbers the rows already present and every later insert, so one
// step is enough here too.
const char *const kPostgresAddRowId[] = {
    "ALTER TABLE %s ADD MRL_ROWID int GENERATED BY DEFAULT AS IDENTITY", nullptr};

// PostgreSQL folds unquoted names to lower case, so the probes compare against lower-case literals
// or lower('%s'). CASE turns COUNT(*) into exactly 1 or 0. A list runs in these steps: SET LOCAL
// (which lasts only until the transaction ends), DECLARE ORVIX_LIST over the select, repeated
// FETCH FORWARD n, then CLOSE.
const StoreDialect kPostgres = {
    StoreDbms::Postgres,
    "PostgreSQL",
    kPostgresSetup,
    "CREATE TABLE %s(" ORVIX_ENTRY_COLUMNS("citext", "citext", "citext", "citext") ")",
    "CREATE TABLE IF NOT EXISTS AUTHGROUPS(GROUPNAME citext, USERNAME citext)",
    "CREATE TABLE IF NOT EXISTS AUTHGUID(AUTHREF citext PRIMARY KEY, DocGUID varchar(40))",
    "CREATE TABLE IF NOT EXISTS AUTHRULES(routeName citext, stateNumber int, assignedTo citext)",
    "CREATE TABLE IF NOT EXISTS AUTHUDNAMES(udpos int, udname citext)",
    "SELECT CASE WHEN COUNT(*) > 0 THEN 1 ELSE 0 END FROM information_schema.tables "
    "WHERE table_schema = current_schema() AND table_name = lower('%s')",
    "SELECT CASE WHEN COUNT(*) > 0 THEN 1 ELSE 0 END FROM information_schema.tables "
    "WHERE table_schema = current_schema() AND table_name = 'quorv'",
    "SELECT CASE WHEN COUNT(*) > 0 THEN 1 ELSE 0 END FROM information_schema.columns "
    "WHERE table_schema = current_schema() AND table_name = lower('%s') AND column_name = "
    "'assignedto'",
    "SELECT CASE WHEN COUNT(*) > 0 THEN 1 ELSE 0 END FROM information_schema.columns "
    "WHERE table_schema = current_schema() AND table_name = lower('%s') AND column_name = "
    "'mrl_rowid'",
    "SELECT CASE WHEN COUNT(*) > 0 THEN 1 ELSE 0 END FROM pg_indexes "
    "WHERE schemaname = current_schema() AND indexname = lower('%s') AND tablename = lower('%s')",
    "ALTER TABLE %s ADD assignedTo citext",
    kPostgresAddRowId,
    "CREATE INDEX %s ON %s (%s)",
    "UPDATE %s SET assignedTo = AUTHRULES.assignedTo FROM AUTHRULES WHERE %s.routeName = "
    "AUTHRULES.routeName "
    "AND (%s.stateNumber & 4095) = AUTHRULES.stateNumber",
    "",
    "TRUNCATE TABLE %s",
    kSelectCompletedLimit,
    // psqlODBC reads a whole result before the first row unless told
    // otherwise; a cursor of the server's keeps the client at one block,
    // whatever the connection string says. Planned for the whole result,
    // as the plain select is, so that the rows come in the same order.
    "SET LOCAL cursor_tuple_fraction TO 1",
    "DECLARE ORVIX_LIST NO SCROLL CURSOR FOR %s",
    "FETCH FORWARD %d FROM ORVIX_LIST",
    "CLOSE ORVIX_LIST",
    false,
};

}  // namespace

// The match is exact and case-sensitive against the three names that SQLGetInfo reports. A nullptr
// or any other name gives nullptr, which makes the connection refuse the system.
const StoreDialect *FindStoreDialect(const char *dbmsName) {
  if (dbmsName == nullptr) return nullptr;
  if (std::strcmp(dbmsName, "Microsoft SQL Server") == 0) return &kSqlServer;
  if (std::strcmp(dbmsName, "SQLite") == 0) return &kSqlite;
  if (std::strcmp(dbmsName, "PostgreSQL") == 0) return &kPostgres;
  return nullptr;
}

// Each of the three enum values returns its table here.
const StoreDialect *GetStoreDialect(StoreDbms dbms) {
  switch (dbms) {
    case StoreDbms::SqlServer: return &kSqlServer;
    case StoreDbms::Sqlite: return &kSqlite;
    case StoreDbms::Postgres: return &kPostgres;
  }
  // Reached only by a value outside the three enumerators.
  return nullptr;
}
