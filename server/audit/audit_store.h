// The audit store: table TEMPAUDIT of the local SQLite file
// "<common application data>/Talvane/Tessaly.SQLite", into which the
// server only inserts rows (failed 0, response NULL) and from which the
// digester takes them. One handle per run, used by the request thread only.
//
// Failure texts go to standard error: "Can't open database: %s\n",
// "Error creating table SQL error: %s\n" and "SQLError:%s\n".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct sqlite3;

constexpr size_t kAuditServerNameMax = 256;
constexpr int kAuditMaxMessageType = 8;
constexpr int kAuditInsertAttempts = 3;
constexpr int kAuditRetryPauseMs = 1000;
constexpr int kAuditBusyTimeoutMs = 10000;

// Results of the store's operations (lastError holds 0 or kAuditStoreFailed).
enum AuditResult {
  kAuditOk = 0,
  kAuditNoHandle = -2,        // GetAuditLastError / GetAuditSocketError without a handle
  kAuditBadMessageType = -2,  // WriteAuditRecord: message type over 8
  kAuditNoMemory = -4,        // the record text could not be built
  kAuditStoreFailed = -10,    // the store could not be opened, prepared or written
};

struct AuditStore {
  std::string serverName;  // the host the login server named, up to 256 characters
  uint32_t port = 0;
  int32_t state = -1;  // -1 from creation and after every close on a failure
  int32_t lastError = 0;
  int32_t lastSocketError = 0;  // always 0
  std::string recordBuffer;     // the text of the last record
  std::string commonDataFolder;
  std::string storePath;
  sqlite3 *connection = nullptr;
};

// Forms the store path, starts the digester, and opens the store. nullptr
// for no host, a host longer than 256 characters, port 0 or no memory; a
// store that could not be opened still gives the handle (lastError -10).
AuditStore *OpenAuditStore(const char *host, uint32_t port);
// Opens (or reopens) the store: busy time-out, table created when missing.
// Leaves lastError 0, or -10 with no connection.
void OpenAuditDatabase(AuditStore *handle);
// Closes the connection and frees the handle; nothing for nullptr.
void CloseAuditStore(AuditStore *handle);
int GetAuditLastError(const AuditStore *handle);
int GetAuditSocketError(const AuditStore *handle);

// Inserts one record; an externalUser of nullptr or "" is filled with the
// account that runs the server. A failed insert is tried up to three times,
// each after closing, a pause of a second and reopening; a reopening that
// fails ends the tries. 0 (also for no handle), kAuditBadMessageType,
// kAuditNoMemory or kAuditStoreFailed.
int WriteAuditRecord(AuditStore *handle, int messageType, const char *component,
                     const char *internalUser, const char *externalUser, int code,
                     const char *subaction, const char *ri, const char *environment,
                     const char *message, const char *guid, const char *xml);

// For tests: how long a statement waits for a lock another process holds
// (milliseconds; 0 or less restores 10000), and where the failure texts
// go (nullptr restores standard error).
void SetAuditBusyTimeout(int milliseconds);
void SetAuditErrorStream(FILE *stream);
