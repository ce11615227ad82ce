/*
 * Creates and upgrades the store's tables and reads or rewrites the group, rule and default-name
 * tables, all through the one shared statement handle that ODBCStatement gives. Statement texts
 * come from the connection's dialect, formatted with the table names. Existence checks and counts
 * return one integer through RunProbe. Creation and delete steps go through PrepareAndExecute,
 * which logs the named step and reports. Rewrites run between ODBCBeginTransaction and either
 * FinishTransaction or ODBCEndTransaction(0). The group rows last read stay cached in g_groupRows
 * until the next read or FreeAuthGroupRows replaces them.
 */
#include "server/store/odbc_tables.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <sql.h>
#include <sqlext.h>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/store/odbc_bind.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_dialect.h"
#include "server/store/odbc_entries.h"

namespace {

// The group rows last read; they stay here because the users' groups point
// into them.
struct GroupRowsCache {
  // A calloc'd array owned here and released with std::free; it is nullptr with count 0 whenever
  // nothing is cached.
  AuthGroupRow *rows = nullptr;
  int count = 0;
};

GroupRowsCache g_groupRows;

// An UPDATE or DELETE that touches no rows makes ODBC return SQL_NO_DATA, so such a statement
// counts as success and not as a failure.
bool OkOrNoData(SQLRETURN r) {
  ODBCSetLastResult(r);
  return ODBCSucceeded(r) || r == SQL_NO_DATA;
}

// Only adapts the text to the non-const SQLCHAR pointer that the ODBC calls take.
SQLCHAR *Sql(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

const StoreDialect *Dialect(void) {
  // Without a connection the SQL Server table stands in; the statement
  // then fails on the missing handle and is reported like any failure.
  const StoreDialect *d = ODBCDialect();
  return d != nullptr ? d : GetStoreDialect(StoreDbms::SqlServer);
}

// Bind, prepare, execute, fetch one integer; each failure logs its step.
int RunProbe(const char *operation, const char *text,
             const char *defineFailure = "Error during define of result") {
  // The result comes back as the single integer of column 1, for example 1 or 0 from an existence
  // probe, or a row count; -1 means failure.
  SQLHSTMT stmt = ODBCStatement();
  ODBCResetStatement();
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  const char *failure = nullptr;
  if (!ODBCRecordResult(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, sizeof value, &indicator))) {
    failure = defineFailure;
  } else if (!ODBCRecordResult(SQLPrepare(stmt, Sql(text), SQL_NTS))) {
    failure = "Prepare failed";
  } else if (!ODBCRecordResult(SQLExecute(stmt))) {
    failure = "Error executing select statement";
  } else {
    SQLRETURN r = SQLFetch(stmt);
    ODBCSetLastResult(r);
    // The cursor is closed right after the one fetch, before the result is tested, so the shared
    // statement can be reused even when the fetch failed.
    ODBCCloseCursor(stmt);
    // A NULL value counts as a failed fetch, because it gives no integer to return.
    if (!ODBCSucceeded(r) || indicator == SQL_NULL_DATA) failure = "Error during fetch";
  }
  if (failure != nullptr) {
    WriteLogMessage(0, "%s:%s", operation, failure);
    ODBCReportCurrentError();
    return -1;
  }
  return static_cast<int>(value);
}

// Prepare then execute; SQL_NO_DATA is success. The log lines name the
// operation and what failed.
int PrepareAndExecute(const char *text, const char *prepareFailure, const char *executeFailure) {
  SQLHSTMT stmt = ODBCStatement();
  ODBCResetStatement();
  if (!ODBCRecordResult(SQLPrepare(stmt, Sql(text), SQL_NTS))) {
    WriteLogMessage(0, "%s", prepareFailure);
    ODBCReportCurrentError();
    return -1;
  }
  if (!OkOrNoData(SQLExecute(stmt))) {
    WriteLogMessage(0, "%s", executeFailure);
    ODBCReportCurrentError();
    return -1;
  }
  // Closes any cursor that the statement left open, so the shared handle can be prepared again.
  SQLFreeStmt(stmt, SQL_CLOSE);
  return 0;
}

// Both messages name the operation and the table; snprintf keeps them within 127 characters.
int EnsureTable(const char *operation, const char *table, const char *text) {
  char prepareFailure[128];
  char executeFailure[128];
  std::snprintf(prepareFailure, sizeof prepareFailure, "%s:Error doing prepare for %s", operation,
                table);
  std::snprintf(executeFailure, sizeof executeFailure, "%s:Error creating table %s", operation,
                table);
  return PrepareAndExecute(text, prepareFailure, executeFailure);
}

// table is one of our constant table names, never outside text.
int DeleteAllRows(const char *operation, const char *table) {
  char text[64];
  char prepareFailure[128];
  char executeFailure[128];
  // The longest table passed here, "DELETE FROM AUTHUDNAMES", fits well within the 64 bytes.
  std::snprintf(text, sizeof text, "DELETE FROM %s", table);
  std::snprintf(prepareFailure, sizeof prepareFailure, "%s:Error doing prepare for %s", operation,
                table);
  std::snprintf(executeFailure, sizeof executeFailure, "%s:Error deleting from %s", operation,
                table);
  return PrepareAndExecute(text, prepareFailure, executeFailure);
}

// Switches autocommit back on after a failed step of a rewrite and reports.
int AbandonTransaction(void) {
  ODBCEndTransaction(0);
  ODBCReportCurrentError();
  return -1;
}

// Commits; a failure to switch autocommit on again is reported but the
// rows are stored, so it still succeeds.
int FinishTransaction(void) {
  // Only -1 maps to failure; any other nonzero result is reported and still gives 0.
  int r = ODBCEndTransaction(1);
  if (r != 0) ODBCReportCurrentError();
  return r == -1 ? -1 : 0;
}

}  // namespace

// Unlike the prepared paths, this one tests for a missing handle first and runs the text directly,
// without a separate prepare.
int ODBCExecuteStatement(const char *text) {
  SQLHSTMT stmt = ODBCStatement();
  if (stmt == SQL_NULL_HSTMT) return -1;
  ODBCResetStatement();
  if (!OkOrNoData(SQLExecDirect(stmt, Sql(text), SQL_NTS))) {
    ODBCReportCurrentError();
    return -1;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return 0;
}

int ODBCDoesTableExist(const char *table) {
  char text[512];
  std::snprintf(text, sizeof text, Dialect()->tableProbe, table);
  return RunProbe("ODBCDoesTableExist", text);
}

int ODBCDefaultTablesExists(void) {
  return RunProbe("ODBCDefaultTablesExists", Dialect()->quorvProbe);
}

// Both creates use the one statement. Because of the short-circuit, a failed QUORV create means
// AUTHHIST is never attempted.
int ODBCCreateAuthTables(void) {
  SQLHSTMT stmt = ODBCStatement();
  if (stmt == SQL_NULL_HSTMT) return -1;
  ODBCResetStatement();
  char quorv[1024];
  char history[1024];
  std::snprintf(quorv, sizeof quorv, Dialect()->createEntryTable, "QUORV");
  std::snprintf(history, sizeof history, Dialect()->createEntryTable, "AUTHHIST");
  if (!OkOrNoData(SQLExecDirect(stmt, Sql(quorv), SQL_NTS)) ||
      !OkOrNoData(SQLExecDirect(stmt, Sql(history), SQL_NTS))) {
    ODBCReportCurrentError();
    return -1;
  }
  return 0;
}

int ODBCEnsureAuthGroupsExist(void) {
  return EnsureTable("ODBCEnsureAuthGroupsExist", "AUTHGROUPS", Dialect()->ensureGroupsTable);
}

int ODBCEnsureAuthGUIDTableExists(void) {
  return EnsureTable("ODBCEnsureAuthGUIDTableExists", "AUTHGUID", Dialect()->ensureGuidTable);
}

int ODBCEnsureRulesTableExists(void) {
  return EnsureTable("ODBCEnsureRulesTableExists", "AUTHRULES", Dialect()->ensureRulesTable);
}

int ODBCEnsureDefaultNamesTableExists(void) {
  return EnsureTable("ODBCEnsureDefaultNamesTableExists", "AUTHUDNAMES",
                     Dialect()->ensureNamesTable);
}

int ODBCAssignedColExists(const char *table) {
  char text[512];
  std::snprintf(text, sizeof text, Dialect()->assignedToProbe, table);
  return RunProbe("ODBCAssignedColExists", text);
}

int ODBCCreateAssignedToColumn(const char *table) {
  char text[256];
  std::snprintf(text, sizeof text, Dialect()->addAssignedTo, table);
  return PrepareAndExecute(text, "ODBCCreateAssignedToColumn:Error doing prepare",
                           "ODBCCreateAssignedToColumn:Error adding column");
}

int ODBCFillAssignedToColumn(const char *table) {
  char text[1024];
  char tail[512];
  const StoreDialect *d = Dialect();
  // The head and the tail each take the table four times. They are formatted separately and then
  // joined; the strncat bound keeps the joined text within the 1024 bytes and terminated.
  std::snprintf(text, sizeof text, d->fillAssignedToHead, table, table, table, table);
  std::snprintf(tail, sizeof tail, d->fillAssignedToTail, table, table, table, table);
  std::strncat(text, tail, sizeof text - std::strlen(text) - 1);
  char prepareFailure[128];
  char executeFailure[128];
  std::snprintf(prepareFailure, sizeof prepareFailure,
                "ODBCFillAssignedToColumn:Error doing prepare for %s", table);
  std::snprintf(executeFailure, sizeof executeFailure,
                "ODBCFillAssignedToColumn:Error filling assignedTo on table %s", table);
  return PrepareAndExecute(text, prepareFailure, executeFailure);
}

int ODBCEnsureAssignedToColumns(void) {
  // QUORV is handled first, then AUTHHIST, and the loop stops at the first failure. A column is
  // filled only in the same pass that creates it; an existing column is never filled again.
  for (const char *table : {"QUORV", "AUTHHIST"}) {
    int exists = ODBCAssignedColExists(table);
    if (exists < 0) return -1;
    if (exists == 0) {
      WriteLogMessage(0, "Creating assignedTo column on %s", table);
      if (ODBCCreateAssignedToColumn(table) < 0 || ODBCFillAssignedToColumn(table) < 0) return -1;
    }
  }
  return 0;
}

int ODBCRowIDExists(void) {
  char text[512];
  std::snprintf(text, sizeof text, Dialect()->rowIdProbe, "AUTHHIST");
  return RunProbe("ODBCRowIDExists", text);
}

int ODBCCreateRowIDColumn(void) {
  // addRowId is a nullptr-terminated list of statement texts, each formatted with the table name.
  const char *const *steps = Dialect()->addRowId;
  // A transaction is opened only when there are two or more steps; a single step runs on its own.
  bool several = steps[0] != nullptr && steps[1] != nullptr;
  // Column, numbering and trigger come as one change or not at all.
  if (several && ODBCBeginTransaction() < 0) {
    WriteLogMessage(0, "ODBCCreateRowIDColumn:Error adding column");
    ODBCReportCurrentError();
    return -1;
  }
  for (; *steps != nullptr; steps++) {
    char text[512];
    std::snprintf(text, sizeof text, *steps, "AUTHHIST");
    // A failure reports, which rolls back the open transaction first.
    if (PrepareAndExecute(text, "ODBCCreateRowIDColumn:Error doing prepare",
                          "ODBCCreateRowIDColumn:Error adding column") < 0) {
      ODBCEndTransaction(0);
      return -1;
    }
  }
  return several ? FinishTransaction() : 0;
}

int ODBCEnsureRowIDColumn(void) {
  int exists = ODBCRowIDExists();
  if (exists < 0) return -1;
  if (exists == 0) {
    WriteLogMessage(0, "Creating MRL_ROWID column on %s", "AUTHHIST");
    if (ODBCCreateRowIDColumn() < 0) return -1;
  }
  return 0;
}

// The dialect's index probe takes the index name first, then the table.
int ODBCIndexExists(const char *index, const char *table) {
  char text[512];
  std::snprintf(text, sizeof text, Dialect()->indexProbe, index, table);
  return RunProbe("ODBCIndexExists", text);
}

int ODBCCreateIndex(const char *index, const char *column, const char *table) {
  char text[512];
  // The format takes its arguments in the order index, table, column, which differs from the order
  // of this function's parameters.
  std::snprintf(text, sizeof text, Dialect()->createIndex, index, table, column);
  return ODBCExecuteStatement(text) < 0 ? -1 : 0;
}

int ODBCEnsureHistoryIndexes(void) {
  static const struct {
    const char *index;
    const char *column;
    const char *table;
  } kIndexes[] = {
      {"IX_AUTHHIST_REFERENCE", "reference", "AUTHHIST"},
      {"IX_AUTHHIST_ENTRYTIME", "entryTime", "AUTHHIST"},
      {"IX_AUTHHIST_MRL_ROWID", "MRL_ROWID", "AUTHHIST"},
      // Every add looks its reference up in QUORV; without this index each
      // lookup reads the whole table.
      {"IX_QUORV_REFERENCE", "reference", "QUORV"},
  };
  // Indexes that already exist are skipped. On the first failure the loop stops, and any indexes
  // created before it stay in place.
  for (const auto &ix : kIndexes) {
    int exists = ODBCIndexExists(ix.index, ix.table);
    if (exists < 0) return -1;
    if (exists == 0) {
      WriteLogMessage(0, "Creating index on column %s in %s", ix.column, ix.table);
      if (ODBCCreateIndex(ix.index, ix.column, ix.table) < 0) return -1;
    }
  }
  return 0;
}

int ODBCGetAuthGroupEntryCount(void) {
  return RunProbe("ODBCGetAuthGroupEntryCount", "SELECT COUNT(*) FROM AUTHGROUPS",
                  "Error during define of row count");
}

void FreeAuthGroupRows(void) {
  std::free(g_groupRows.rows);
  g_groupRows.rows = nullptr;
  g_groupRows.count = 0;
}

// The array stays valid until the next ODBCReadAuthGroupRows or FreeAuthGroupRows; count may be
// nullptr.
const AuthGroupRow *ODBCGetAuthGroupRowArray(int *count) {
  if (count != nullptr) *count = g_groupRows.count;
  return g_groupRows.rows;
}

// The old cache is freed first, so after a failure or an empty table nothing is cached. The result
// is the number of rows kept, 0, or -1.
int ODBCReadAuthGroupRows(void) {
  FreeAuthGroupRows();
  int n = ODBCGetAuthGroupEntryCount();
  // A count of zero returns 0 without allocating; a failed count returns -1.
  if (n <= 0) return n < 0 ? -1 : 0;
  auto *rows =
      static_cast<AuthGroupRow *>(std::calloc(static_cast<size_t>(n), sizeof(AuthGroupRow)));
  if (rows == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for SQL groups",
                    static_cast<int>(n * sizeof(AuthGroupRow)));
    return -1;
  }
  SQLHSTMT stmt = ODBCStatement();
  ODBCResetStatement();
  // row is the single staging buffer bound to both columns; each fetch overwrites it, and its
  // texts are copied out into the array.
  AuthGroupRow row;
  SQLLEN groupIndicator = 0;
  SQLLEN userIndicator = 0;
  if (!ODBCRecordResult(SQLPrepare(
          stmt, Sql("SELECT groupName, userName FROM AUTHGROUPS order by groupName, userName"),
          SQL_NTS)) ||
      !ODBCRecordResult(
          SQLBindCol(stmt, 1, SQL_C_CHAR, row.groupName, sizeof row.groupName, &groupIndicator)) ||
      !ODBCRecordResult(
          SQLBindCol(stmt, 2, SQL_C_CHAR, row.userName, sizeof row.userName, &userIndicator)) ||
      !ODBCRecordResult(SQLExecute(stmt))) {
    std::free(rows);
    ODBCReportCurrentError();
    return -1;
  }
  int read = 0;
  // Rows added since the count are left for the next read.
  while (read < n) {
    // Clearing the buffer before each fetch ensures that no bytes from the previous row remain
    // when the driver writes a shorter text or nothing at all.
    std::memset(&row, 0, sizeof row);
    int fetched = ODBCFetchRow(stmt);
    if (fetched == 0) break;
    if (fetched < 0) {
      std::free(rows);
      return -1;
    }
    // The driver does not write a NULL column into the buffer, so such a column becomes an empty
    // name.
    if (groupIndicator == SQL_NULL_DATA) std::memset(row.groupName, 0, sizeof row.groupName);
    if (userIndicator == SQL_NULL_DATA) std::memset(row.userName, 0, sizeof row.userName);
    PutFixedText(rows[read].groupName, sizeof rows[read].groupName, row.groupName);
    PutFixedText(rows[read].userName, sizeof rows[read].userName, row.userName);
    read++;
  }
  ODBCCloseCursor(stmt);
  // For example, a count of 5 followed by 3 rows actually read caches 3; 0 rows read frees the
  // array and caches nothing.
  if (read == 0) {
    std::free(rows);
    return 0;
  }
  g_groupRows.rows = rows;
  g_groupRows.count = read;
  return read;
}

int ODBCDeleteAuthGroups(void) { return DeleteAllRows("ODBCDeleteAuthGroups", "AUTHGROUPS"); }

// The delete and the insert share one transaction, so either the old rows or the new ones remain.
// A count of 0 just empties the table.
int ODBCReplaceAuthGroups(const AuthGroupRow *rows, int count) {
  if (ODBCBeginTransaction() < 0) {
    ODBCReportCurrentError();
    return -1;
  }
  int result = ODBCDeleteAuthGroups();
  if (result == 0 && count > 0) {
    result = ODBCInsertAuthGroupRows(rows, count);
    // ODBCInsertAuthGroupRows does not report its failure, so it is logged here before the
    // rollback.
    if (result < 0) WriteLogMessage(0, "ODBCReplaceAuthGroups:Error inserting group rows");
  }
  if (result == 0) return FinishTransaction();
  // Rolls back what is still open and switches autocommit on again.
  ODBCEndTransaction(0);
  return result;
}

int ODBCDeleteAuthRules(void) { return DeleteAllRows("ODBCDeleteAuthRules", "AUTHRULES"); }

int ODBCWriteAuthRules(const AuthRuleRow *rows, int count) {
  // The table is ensured and emptied before the transaction begins, so the delete stands on its
  // own; a later failure rolls back only the inserts.
  if (ODBCEnsureRulesTableExists() < 0 || ODBCDeleteAuthRules() < 0) return -1;
  if (ODBCBeginTransaction() < 0) return AbandonTransaction();
  SQLHSTMT stmt = ODBCStatement();
  char routeName[32];
  char assignedTo[32];
  int32_t stateNumber = 0;
  SQLLEN routeIndicator = 0;
  SQLLEN assignedIndicator = 0;
  ODBCResetStatement();
  // The insert is prepared once and executed for each row, with the three parameters bound again
  // on every pass.
  if (!ODBCRecordResult(SQLPrepare(
          stmt, Sql("INSERT INTO AUTHRULES(routeName, stateNumber, assignedTo) VALUES(?, ?, ?)"),
          SQL_NTS)))
    return AbandonTransaction();
  for (int i = 0; i < count; i++) {
    // Each value is copied into a 32-byte buffer whose address the parameters are bound to, so
    // each value must be in place before SQLExecute.
    PutFixedText(routeName, sizeof routeName, rows[i].routeName);
    PutFixedText(assignedTo, sizeof assignedTo, rows[i].assignedTo);
    stateNumber = rows[i].stateNumber;
    if (!ODBCRecordResult(
            BindTextParameter(stmt, 1, routeName, sizeof routeName, &routeIndicator)) ||
        !ODBCRecordResult(BindIntParameter(stmt, 2, &stateNumber)) ||
        !ODBCRecordResult(
            BindTextParameter(stmt, 3, assignedTo, sizeof assignedTo, &assignedIndicator)) ||
        !ODBCRecordResult(SQLExecute(stmt)))
      return AbandonTransaction();
  }
  return FinishTransaction();
}

int ODBCDeleteDefaultNames(void) { return DeleteAllRows("ODBCDeleteDefaultNames", "AUTHUDNAMES"); }

// Always writes positions 1 to 8. names, when given, supplies names[0] to names[7], and a missing
// or empty entry becomes "User N"; for example, an empty names[2] stores "User 3" at position 3.
int ODBCWriteDefaultNames(const char *const *names) {
  if (ODBCDeleteDefaultNames() < 0) return -1;
  if (ODBCBeginTransaction() < 0) return AbandonTransaction();
  SQLHSTMT stmt = ODBCStatement();
  char name[32];
  int32_t position = 0;
  SQLLEN nameIndicator = 0;
  ODBCResetStatement();
  if (!ODBCRecordResult(
          SQLPrepare(stmt, Sql("INSERT INTO AUTHUDNAMES(udpos, udname) VALUES(?, ?)"), SQL_NTS)))
    return AbandonTransaction();
  // position is bound by its address, so the loop variable itself is the udpos value that each
  // execute sends.
  for (position = 1; position <= 8; position++) {
    const char *given = names != nullptr ? names[position - 1] : nullptr;
    if (given != nullptr && given[0] != '\0') {
      PutFixedText(name, sizeof name, given);
    } else {
      std::memset(name, 0, sizeof name);
      std::snprintf(name, sizeof name, "User %d", position);
    }
    if (!ODBCRecordResult(BindIntParameter(stmt, 1, &position)) ||
        !ODBCRecordResult(BindTextParameter(stmt, 2, name, sizeof name, &nameIndicator)) ||
        !ODBCRecordResult(SQLExecute(stmt)))
      return AbandonTransaction();
  }
  return FinishTransaction();
}
