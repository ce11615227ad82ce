/*
 * Owns the SQLite connection behind the audit handle. Opening sets a busy timeout and creates the
 * table when it is missing. Each record's text is built into the handle's buffer, then inserted as
 * one row with the message type, component, code and subaction, and failed set to 0. A failed
 * insert drops the connection, pauses and reopens, for up to three attempts. Failures leave the
 * handle with state -1 and lastError -10. Tests can change the busy timeout and the error stream
 * through the seams; a new timeout applies only at the next open.
 */
#include "server/audit/audit_store.h"

#include <cstring>
#include <new>

#include <sqlite3.h>
#include <time.h>

#include "platform/account.h"
#include "platform/shellfolders.h"
#include "server/audit/audit_record.h"
#include "server/audit/digester.h"

namespace {

// Created only when missing; inserts leave the response column NULL.
const char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS TEMPAUDIT(rowid integer primary key autoincrement, messageID "
    "integer, component varchar(20), action integer, subaction varchar(20), xml TEXT, failed int, "
    "response TEXT)";
// The message type and code are printed into the SQL as integers; the three text values go through
// bound parameters.
const char kInsert[] =
    "INSERT INTO TEMPAUDIT(messageID, component, action, subaction, xml, failed) VALUES(%d, ?, %d, "
    "?, ?, 0)";

// What tests may change (SetAuditBusyTimeout, SetAuditErrorStream).
struct AuditStoreSeams {
  int busyTimeoutMs = kAuditBusyTimeoutMs;
  FILE *errorStream = nullptr;
};

AuditStoreSeams g_seams;

FILE *ErrorStream() { return g_seams.errorStream != nullptr ? g_seams.errorStream : stderr; }

// nanosleep writes the time still left back into left, so an interrupted sleep resumes for the
// remainder. For example, 1500 ms becomes {1 s, 500000000 ns}.
void Pause(int milliseconds) {
  timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {}
}

void MarkFailed(AuditStore *handle) {
  handle->state = -1;
  handle->lastError = kAuditStoreFailed;
  handle->lastSocketError = 0;
}

void CloseConnection(AuditStore *handle) {
  if (handle->connection != nullptr) sqlite3_close_v2(handle->connection);
  handle->connection = nullptr;
}

// One insert of the record text: 0, or kAuditStoreFailed with *error set.
int InsertRecord(AuditStore *handle, int messageType, const char *component, int code,
                 const char *subaction, std::string *error) {
  if (handle->connection == nullptr) {
    // No connection has no error text of its own to tell.
    *error = "audit store " + handle->storePath + " is not open";
    MarkFailed(handle);
    return kAuditStoreFailed;
  }
  // Each %d is two characters and an int prints at most 11, so 32 spare bytes cover both numbers.
  char sql[sizeof kInsert + 32];
  snprintf(sql, sizeof sql, kInsert, messageType, code);
  sqlite3_stmt *statement = nullptr;
  // && stops at the first failing step. If prepare fails, statement stays null, and finalizing
  // null does nothing.
  bool ok = sqlite3_prepare_v2(handle->connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, component, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_bind_text(statement, 2, subaction, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_bind_text(statement, 3, handle->recordBuffer.c_str(), -1, SQLITE_TRANSIENT) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_DONE;
  // The error text is taken here so that it describes the step that failed.
  if (!ok) *error = sqlite3_errmsg(handle->connection);
  // A finalize error counts only when every step before it succeeded, so the first error text is
  // kept.
  if (sqlite3_finalize(statement) != SQLITE_OK && ok) {
    ok = false;
    *error = sqlite3_errmsg(handle->connection);
  }
  if (!ok) {
    MarkFailed(handle);
    return kAuditStoreFailed;
  }
  handle->lastError = 0;
  handle->lastSocketError = 0;
  return 0;
}

}  // namespace

// Non-positive values restore the default; the new value applies at the next OpenAuditDatabase.
void SetAuditBusyTimeout(int milliseconds) {
  g_seams.busyTimeoutMs = milliseconds > 0 ? milliseconds : kAuditBusyTimeoutMs;
}

void SetAuditErrorStream(FILE *stream) { g_seams.errorStream = stream; }

AuditStore *OpenAuditStore(const char *host, uint32_t port) {
  // Hosts over 256 characters and port 0 are refused before anything is allocated.
  if (host == nullptr || strlen(host) > kAuditServerNameMax || port == 0) return nullptr;
  AuditStore *handle = new (std::nothrow) AuditStore();
  if (handle == nullptr) return nullptr;
  handle->commonDataFolder = GetCommonAppDataFolder();
  handle->storePath = handle->commonDataFolder + "/Talvane/Tessaly.SQLite";
  // The digester starts on every call, before the database is opened.
  StartAuditDigester();
  handle->serverName = host;
  handle->port = port;
  // The handle is returned even when this open fails; lastError then shows -10.
  OpenAuditDatabase(handle);
  return handle;
}

// Closes any current connection first, so calling it again reopens. On any failure the new
// connection is closed and the handle keeps none.
void OpenAuditDatabase(AuditStore *handle) {
  if (handle == nullptr) return;
  CloseConnection(handle);
  sqlite3 *connection = nullptr;
  if (sqlite3_open_v2(handle->storePath.c_str(), &connection,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    fprintf(ErrorStream(), "Can't open database: %s\n", handle->storePath.c_str());
    if (connection != nullptr) sqlite3_close_v2(connection);
    MarkFailed(handle);
    return;
  }
  char pragma[64];
  // busy_timeout belongs to the connection, so it is set again on each reopen.
  snprintf(pragma, sizeof pragma, "PRAGMA busy_timeout=%d", g_seams.busyTimeoutMs);
  char *message = nullptr;
  if (sqlite3_exec(connection, pragma, nullptr, nullptr, &message) != SQLITE_OK ||
      sqlite3_exec(connection, kCreateTable, nullptr, nullptr, &message) != SQLITE_OK) {
    fprintf(ErrorStream(), "Error creating table SQL error: %s\n",
            message != nullptr ? message : sqlite3_errmsg(connection));
    sqlite3_free(message);
    sqlite3_close_v2(connection);
    MarkFailed(handle);
    return;
  }
  handle->connection = connection;
  handle->lastError = 0;
  handle->lastSocketError = 0;
}

void CloseAuditStore(AuditStore *handle) {
  if (handle == nullptr) return;
  CloseConnection(handle);
  delete handle;
}

int GetAuditLastError(const AuditStore *handle) {
  return handle != nullptr ? handle->lastError : kAuditNoHandle;
}

int GetAuditSocketError(const AuditStore *handle) {
  return handle != nullptr ? handle->lastSocketError : kAuditNoHandle;
}

// The message type is checked before anything is built. A type over 8 returns at once and leaves
// the buffer as it was.
int WriteAuditRecord(AuditStore *handle, int messageType, const char *component,
                     const char *internalUser, const char *externalUser, int code,
                     const char *subaction, const char *ri, const char *environment,
                     const char *message, const char *guid, const char *xml) {
  if (handle == nullptr) return 0;
  if (messageType > kAuditMaxMessageType) return kAuditBadMessageType;
  std::string account;
  if (externalUser == nullptr || externalUser[0] == '\0') {
    // account lives until the function returns, so externalUser, which points into it, stays valid
    // through every insert.
    account = GetProcessAccountName().substr(0, kAuditServerNameMax);
    externalUser = account.c_str();
  }
  AuditRecordFields fields;
  fields.component = component;
  fields.internalUser = internalUser;
  fields.externalUser = externalUser;
  fields.code = code;
  fields.subaction = subaction;
  fields.ri = ri;
  fields.environment = environment;
  fields.message = message;
  fields.guid = guid;
  fields.xml = xml;
  handle->recordBuffer.clear();
  if (!BuildAuditRecordText(fields, &handle->recordBuffer)) return kAuditNoMemory;

  // Trace: a failed insert prints the error, closes the connection, pauses one second and reopens.
  // A failed reopen returns -10 at once. A successful reopen tries the insert again, giving at
  // most three inserts and three pauses.
  for (int attempt = 1; attempt <= kAuditInsertAttempts; ++attempt) {
    std::string error;
    if (InsertRecord(handle, messageType, component, code, subaction, &error) == 0) return 0;
    fprintf(ErrorStream(), "SQLError:%s\n", error.c_str());
    CloseConnection(handle);
    Pause(kAuditRetryPauseMs);
    OpenAuditDatabase(handle);
    if (handle->lastError != 0) return handle->lastError;
  }
  // The store is open again, but this record is not in it.
  handle->lastError = kAuditStoreFailed;
  return kAuditStoreFailed;
}
