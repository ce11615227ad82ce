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

// Audit actions of a clearing.
constexpr int kAuditClearStarting = 103;
constexpr int kAuditClearFailed = 104;
constexpr int kAuditClearEnded = 9;

// What auditing records of a run (sub-action "ClearCompleted"), naming
// actor; xml is nullptr or the "<CLEARCOUNT>n</CLEARCOUNT>" text. Unset:
// nothing.
using ClearCompletedAudit = void (*)(int action, const char *subAction, const char *message,
                                     const char *xml, const AuthUser *actor);
void SetClearCompletedAudit(ClearCompletedAudit audit);

// 0 cleared, 1 nothing to clear; -1 no tree pointer or the select failed;
// -2 the tree could not grow; -5 the spool file could not be made or
// written; -6 / -7 deleting the history / current rows failed (nothing was
// deleted); -8 the forms engine did not turn the spool into a record
// (nothing was deleted). On success the tree holds the cleared references;
// on failure it has been freed. The audits of the deletions name actor.
int ClearCompletedEntries(uint32_t cutoff, ReferenceTreeNode **root, const AuthUser *actor);

// Runs a clearing with its audit, which names actor (the administrator who
// asked; nullptr: nobody): 0 done or nothing to clear, else the failure of
// ClearCompletedEntries less 10. Deletes the grid files of the cleared
// entries.
int StartClearCompleted(uint32_t cutoff, const AuthUser *actor = nullptr);

// Deletes the grid files (and their numbered copies) of every reference of
// the tree: left subtree, right subtree, then the node.
void DeleteTreeEntryFiles(const ReferenceTreeNode *node);
