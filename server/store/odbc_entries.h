// Entry rows in QUORV (current entries) and AUTHHIST (history), the
// document-identifier pairs of AUTHGUID, and the insert of group rows.
//
// A table argument is "QUORV" or "AUTHHIST"; a reference is a text of at
// most 31 characters, and a longer one names no row (found nowhere, deleted
// from nowhere). A negative result (or nullptr) is a failure whose
// diagnostics have already been reported, which also renewed the
// connection. Nothing is retried.
//
// Every row written carries in assignedTo the recipient of its state in the
// loaded routes (looked up with route version 1; empty when none).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/model/authentry.h"
#include "server/store/authgrouprow.h"

struct AuthUser;
struct EntryBinding;

constexpr int kDocGuidMax = 40;  // characters of a document identifier

// The statement texts of the entry operations, as sent to every system
// (%s: the table; the reads are the head followed by one tail).
struct EntryStatementTexts {
  const char *insert;
  const char *update;
  const char *selectHead;
  const char *findTail;
  const char *historyTail;
  const char *rangeTail;
  const char *deleteEntry;
  const char *deleteGuid;
  const char *insertGuid;
  const char *selectGuid;
  const char *insertGroup;
};
const EntryStatementTexts &ODBCEntryStatementTexts(void);

// What the store needs from auditing, which the audit store installs. The
// records name the acting user the store's caller passed (nullptr: nobody).
struct StoreAuditHooks {
  int (*isAuditingOn)(void);
  // Audits "Added new document" after the identifier pair was stored;
  // returns the audit's result.
  int (*auditNewDocument)(const AuthEntry *entry, const char *docGuid, const AuthUser *actor);
  // The audit of a deleted entry that has an identifier (not by clearing).
  void (*clearComplete)(const char *reference, const AuthUser *actor);
};
// nullptr turns the hooks off (auditing off).
void ODBCSetAuditHooks(const StoreAuditHooks *hooks);

int ODBCInsertAuthEntry(const char *table, const AuthEntry *entry);
int ODBCAddAuthHistory(const AuthEntry *entry);
// -1 also when no row has the entry's reference.
int ODBCUpdateAuthEntry(const char *table, const AuthEntry *entry);
// Updates the entry's QUORV row and adds its history row in one
// transaction: both are stored or neither (a failure, or a connection lost
// between them, rolls the update back). 0, or -1 after reporting. Inside a
// transaction the caller opened, it joins that one.
int ODBCUpdateAuthEntryWithHistory(const AuthEntry *entry);
// Stamps entryTime with now, then ODBCUpdateAuthEntryWithHistory.
int ODBCWriteAuthEntry(AuthEntry *entry);
// Makes the reference unique (INV7 -> INV71, INV72, ...), starts the entry
// at state 1 with action "New entry", inserts it into QUORV and stores the
// identifier pair while auditing is on (its audit naming nobody). 0; -1 no
// entry, search failed or no unique reference; -2 insert failed.
int ODBCAddNewAuthEntry(AuthEntry *entry, const char *docGuid);
// Reads the row of the reference into *into: into, or nullptr when there
// is none (a search that finds nothing leaves *into as it was); *errorFlag
// is 0 when the search ran, found or not, and 1 when it could not.
AuthEntry *ODBCFindAuthEntry(const char *table, const char *reference, AuthEntry *into,
                             int *errorFlag);
// The same in QUORV. A caller that logs a missing entry passes errorFlag,
// so that a search that could not run (a database failure, already
// reported) is not logged as an entry that is not there.
AuthEntry *ODBCFindCurrentAuthEntry(const char *reference, AuthEntry *into,
                                    int *errorFlag = nullptr);
// The two finds above into the find buffer (valid until the next find).
AuthEntry *ODBCFindAuthEntry(const char *table, const char *reference, int *errorFlag);
AuthEntry *ODBCFindCurrentAuthEntry(const char *reference, int *errorFlag = nullptr);
// Whether a row of the table has the reference (compared as the table
// compares names, without regard to case; the empty reference too): 1 or
// 0, -1 after reporting.
int ODBCHasReference(const char *table, const char *reference);

// The list reads return a new zero-filled array the caller frees with
// free(), and the number of rows in *count (-1 on failure).
// History of one reference, oldest first (entryTime, then insertion
// order); at most *count rows are asked for; no rows gives nullptr and 0.
AuthEntry *ODBCGetAuthHistory(const char *reference, int32_t *count);
// Runs the history select of one reference (its AUTHHIST rows, oldest
// first as above) with the columns bound to *row: true with the cursor
// open for the caller's fetches (the caller closes it), false after
// reporting.
bool ODBCSelectAuthHistory(const char *reference, AuthEntry *row, EntryBinding *binding);
// All current rows; an empty table gives an array and 0.
AuthEntry *ODBCGetCurrentAuths(int *count);
// History rows with from <= entryTime <= to.
AuthEntry *ODBCGetAuthHistoryRange(uint32_t from, uint32_t to, int *count);
// The reference of every current row, in no particular order: 0, or -1
// (references then empty).
int ODBCGetCurrentReferences(std::vector<std::string> *references);

// Deleting a reference without a row succeeds; while auditing is on the
// identifier pair goes too, after the deletion's audit naming actor.
int ODBCDeleteAuthEntry(const char *table, const char *reference, const AuthUser *actor = nullptr);
// 0 with auditing off or without identifier; -1 when the pair cannot be
// stored (also for an identifier longer than 40 characters, which is never
// cut); else the result of the audit, which names actor.
int AuditNewDocument(const AuthEntry *entry, const char *docGuid, const AuthUser *actor);
// The identifier of a reference into `into` (emptied first): true, or
// false for no pair or a failure.
bool ODBCGetDocGUID(const char *reference, char (&into)[kDocGuidMax + 1]);
// The same into a buffer the next call overwrites, or nullptr.
const char *ODBCGetDocGUID(const char *reference);

// Inserts the rows in batches of 1000; the first failure returns -1
// without reporting, for the caller to roll back its transaction.
int ODBCInsertAuthGroupRows(const AuthGroupRow *rows, int count);
