// The database side of clearing completed entries: choosing them, reading
// their history for the spool, and deleting their rows. What is deleted is
// always the set of references that was chosen, never a new selection.
//
// A negative result has been logged (and a failed ODBC call reported,
// which renews the connection).
#pragma once

#include <cstdint>

#include "server/model/authentry.h"
#include "server/store/reference_tree.h"

struct AuthUser;

// Adds to the tree the references of at most `max` entries of QUORV whose
// state is exactly 1024 or 2048 and whose entryTime is at or before the
// cut-off, the oldest first. 0; -1 the select failed; -2 the tree could not
// grow (it has been emptied).
int ODBCCollectCompletedReferences(uint32_t cutoff, int max, ReferenceTreeNode **root);

// Hands every AUTHHIST row of the reference to write, in the order of the
// history (entryTime, then the order the rows were added). 0; -1 prepare,
// bind or execute failed; -2 write gave non-zero; -3 a fetch failed.
using HistoryRowWriter = int (*)(const AuthEntry *row, void *context);
int ODBCWriteHistorySpool(const char *reference, HistoryRowWriter write, void *context);
// ODBCWriteHistorySpool for every reference of the tree, in pre-order:
// 0 or the first negative result.
int ODBCCreateCompletedEntriesSpoolFile(const ReferenceTreeNode *node, HistoryRowWriter write,
                                        void *context);

// Deletes the AUTHHIST rows of every reference of the tree (pre-order)
// with the entry delete, its audits naming actor: 0 or its first negative
// result.
int ODBCDeleteTreeEntries(const ReferenceTreeNode *node, const AuthUser *actor);
// Deletes the QUORV row of every reference of the tree that is still in
// state 1024 or 2048 at or before the cut-off: 0 or -1.
int ODBCDeleteCompletedEntries(const ReferenceTreeNode *node, uint32_t cutoff);

// Runs the two deletes above as one transaction: either every chosen
// entry's rows are gone, or none is. 0; -6 the history delete failed;
// -7 the current delete (or the commit) failed. With logTimes each delete's
// time is logged. The deletions' audits name actor.
int ODBCDeleteClearedEntries(const ReferenceTreeNode *node, uint32_t cutoff, bool logTimes,
                             const AuthUser *actor);
