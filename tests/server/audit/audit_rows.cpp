/*
 * Reads the audit store's file with SQLite directly, so the tests see the store as another process
 * would. Each function opens a connection of its own and closes it before returning, on every
 * path. ReadAuditRows returns the TEMPAUDIT rows in rowid order. ExecOnStore runs any SQL over a
 * read-write connection and returns "" or the error text. AuditTableSql fetches the table's CREATE
 * text from sqlite_master.
 */
#include "tests/server/audit/audit_rows.h"

#include <string>
#include <vector>

#include <sqlite3.h>

#include "tests/support/hang_guard.h"

namespace {

// SQL NULL comes back as "", so a NULL subaction and an empty one read alike; the row's
// subactionNull flag keeps them apart.
std::string Text(sqlite3_stmt *statement, int column) {
  const unsigned char *text = sqlite3_column_text(statement, column);
  return text != nullptr ? reinterpret_cast<const char *>(text) : "";
}

}  // namespace

std::vector<AuditRow> ReadAuditRows(const std::string &path, std::string *error) {
  std::vector<AuditRow> rows;
  sqlite3 *db = nullptr;
  // The store is opened read-only, so a missing file is never created here; the caller gets an
  // empty list. The open can hand back a connection even when it fails, which is why its message
  // is read before the close.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    if (error != nullptr) *error = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return rows;
  }
  // While a writer holds the store locked, a read waits up to kHangGuardMs instead of failing at
  // once with a busy error.
  sqlite3_busy_timeout(db, orvixtest::kHangGuardMs);
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT messageID, component, action, subaction, xml, failed, response "
                         "FROM TEMPAUDIT ORDER BY rowid",
                         -1, &statement, nullptr) != SQLITE_OK) {
    if (error != nullptr) *error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  // A step error ends the loop just as the last row does, and the rows read so far are returned.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    AuditRow row;
    row.messageId = sqlite3_column_int64(statement, 0);
    row.component = Text(statement, 1);
    row.action = sqlite3_column_int64(statement, 2);
    row.subactionNull = sqlite3_column_type(statement, 3) == SQLITE_NULL;
    row.subaction = Text(statement, 3);
    row.xml = Text(statement, 4);
    row.failed = sqlite3_column_int64(statement, 5);
    // Only whether the response column is NULL is kept; its text is never read.
    row.responseNull = sqlite3_column_type(statement, 6) == SQLITE_NULL;
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

std::string ExecOnStore(const std::string &path, const std::string &sql) {
  sqlite3 *db = nullptr;
  std::string error;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
  } else {
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
      error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return error;
}

std::string AuditTableSql(const std::string &path) {
  sqlite3 *db = nullptr;
  std::string sql;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'TEMPAUDIT'", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      sql = Text(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return sql;
}
