// The access-level table of _PERMS.DAT.
#pragma once

#include <cstddef>

// Reads "_PERMS.DAT" from the current folder and keeps its unscrambled
// payload as the access-level table. 0 loaded, -1 failure (logged).
int ReadAccessLevels(void);

// Number of whole access-level records in the table (0 when none is loaded).
size_t GetAccessLevelCount(void);

// The name of record index: the text at its name offset, bounded to the
// record. NULL when index is not below GetAccessLevelCount().
const char *GetAccessLevelName(size_t index);

void FreeAccessLevels(void);
