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
#include "server/store/odbc_bind.h"

struct AuthUser;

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
// at state 1 with action "New entry" and inserts it into QUORV. 0; -1 no
// entry, search failed or no unique reference; -2 insert failed.
int ODBCAddNewAuthEntry(AuthEntry *entry);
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
// Whether a row of the table has the reference (compared as the table
// compares names, without regard to case; the empty reference too): 1 or
// 0, -1 after reporting.
int ODBCHasReference(const char *table, const char *reference);

// History of one reference, oldest first (entryTime, then insertion
// order); at most *count rows are asked for. A new zero-filled array the
// caller frees with free(), with the number of rows in *count (-1 on
// failure); no rows gives nullptr and 0.
AuthEntry *ODBCGetAuthHistory(const char *reference, int32_t *count);
// Runs the history select of one reference (its AUTHHIST rows, oldest
// first as above) with the columns bound to *row: true with the cursor
// open for the caller's fetches, false after reporting. No other
// statement runs until the cursor is closed.
bool ODBCSelectAuthHistory(const char *reference, AuthEntry *row, EntryBinding *binding);
// The next row of that cursor into the *row it was opened with: 1, 0 past
// the last row, -1 a fetch that failed (reported).
int ODBCFetchAuthHistoryRow(AuthEntry *row, const EntryBinding *binding);
// Closes the cursor (after its last row, or to stop early).
void ODBCCloseAuthHistory(void);
// A forward cursor over all current rows, or over the history rows with
// from <= entryTime <= to, for lists too long to hold whole: the rows come
// a block at a time, in no particular order, and neither the driver nor
// the store keeps more than a block. It holds the shared statement (and,
// on PostgreSQL, a transaction of its own) until closed: no other
// statement runs meanwhile.
struct EntryCursor {
  bool open = false;
  bool declared = false;        // a cursor of the database's, closed by name
  bool ownTransaction = false;  // begun by the open, ended by the close
  bool finished = false;        // the last block has come
  AuthEntry row = {};           // the bound columns
  EntryBinding binding = {};
};
// Opens the cursor: true, or false after reporting (nothing left open).
bool ODBCOpenCurrentAuths(EntryCursor *cursor);
bool ODBCOpenAuthHistoryRange(EntryCursor *cursor, uint32_t from, uint32_t to);
// The next rows, at most max, into rows[0 ..]: how many, 0 past the last
// row, -1 a failure (reported; the cursor is then closed).
int ODBCFetchEntries(EntryCursor *cursor, AuthEntry *rows, int max);
// Closes the cursor, after its last row or to stop early; an unopened or
// closed cursor is left as it is.
void ODBCCloseEntries(EntryCursor *cursor);
// The reference of every current row, in no particular order: 0, or -1
// (references then empty).
int ODBCGetCurrentReferences(std::vector<std::string> *references);

// Deletes the reference's rows of the table; a reference without rows
// succeeds.
int ODBCDeleteAuthEntry(const char *table, const char *reference);
// Stores the pair of a reference and its document identifier in AUTHGUID:
// 0, or -1 (also, without a statement, for an identifier longer than 40
// characters, which is never cut).
int ODBCInsertDocGuid(const char *reference, const char *docGuid);
// Deletes the reference's pair; a reference without one succeeds, and so,
// deleting nothing, does a text that names no row. 0 or -1.
int ODBCDeleteDocGuid(const char *reference);
// The identifier of a reference into `into` (emptied first): true, or
// false for no pair or a failure.
bool ODBCGetDocGUID(const char *reference, char (&into)[kDocGuidMax + 1]);

// Inserts the rows in batches of 1000; the first failure returns -1
// without reporting, for the caller to roll back its transaction.
int ODBCInsertAuthGroupRows(const AuthGroupRow *rows, int count);
