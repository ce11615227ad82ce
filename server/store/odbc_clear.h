// The database side of clearing completed entries: choosing them, and the
// delete of one chosen entry's current row. What is deleted is always the
// set of references that was chosen, never a new selection.
//
// A negative result has been logged (and a failed ODBC call reported,
// which renews the connection).
#pragma once

#include <cstdint>

#include "server/store/reference_tree.h"

struct AuthUser;

// Adds to the tree the references of at most `max` entries of QUORV whose
// state is exactly 1024 or 2048 and whose entryTime is at or before the
// cut-off, the oldest first. 0; -1 the select failed; -2 the tree could not
// grow (it has been emptied).
int ODBCCollectCompletedReferences(uint32_t cutoff, int max, ReferenceTreeNode **root);

// Deletes the QUORV row of the reference if it is still in state 1024 or
// 2048 at or before the cut-off (none such is no failure): 0 or -1.
int ODBCDeleteCompletedEntry(const char *reference, uint32_t cutoff);
