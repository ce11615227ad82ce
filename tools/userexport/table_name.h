// The archive table-name test of the export tool's library.
#pragma once

// 0 for NULL or empty; 1 for the archive's own tables _LINKS, _ANNOTATIONS,
// _FAILED_ENTRIES and _AUDIT (any case); else 1 for an ASCII letter followed
// by ASCII letters, digits and '_', 0 otherwise.
int IsValidArchiveTableName(const char *text);
