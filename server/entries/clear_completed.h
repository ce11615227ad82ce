// Clearing completed entries: entries that reached 1024 or 2048 at or
// before a cut-off time leave QUORV together with their AUTHHIST rows and
// grid files, after their history has been written to the spool file
// "<home>authhistory.spl" and, when "<home>authhistory.def" exists, turned
// into a permanent record by the forms engine. At most ClearCompletedMax
// entries, the oldest first, go per run.
//
// Nothing is deleted unless the spool was written whole and, with the
// definition file, the engine succeeded; the database rows then go in one
// transaction, and the grid files after them. Without the definition file
// the spool is left empty, the engine is not run and the rows still go.
#pragma once

#include <cstdint>

#include "server/store/reference_tree.h"

struct AuthUser;

// 0 cleared, 1 nothing to clear; -1 no tree pointer or the select failed;
// -2 the tree could not grow; -5 the spool file could not be made or
// written; -6 / -7 deleting the history / current rows failed (nothing was
// deleted); -8 the forms engine did not turn the spool into a record
// (nothing was deleted). On success the tree holds the cleared references;
// on failure it has been freed. An entry with a document identifier is
// audited as deleted ("Delete on entry <ref>", naming actingUser) and its
// pair goes with its rows. The spool's rows name actionedBy (the logon name
// of the request that clears).
int ClearCompletedEntries(uint32_t cutoff, ReferenceTreeNode **root, const AuthUser *actingUser,
                          const char *actionedBy);

// Runs a clearing with its audit records (sub-action "ClearCompleted",
// naming actingUser): 0 done or nothing to clear, else the failure of
// ClearCompletedEntries less 10. Deletes the grid files of the cleared
// entries.
int StartClearCompleted(uint32_t cutoff, const AuthUser *actingUser, const char *actionedBy);

// Deletes the grid files (and their numbered copies) of every reference of
// the tree: left subtree, right subtree, then the node.
void DeleteTreeEntryFiles(const ReferenceTreeNode *node);
