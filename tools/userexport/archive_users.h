// Export of the archive users of _USERS.DAT, with the access levels of
// _PERMS.DAT, into Morlith_Users.xml.
#pragma once

#include <string>

#include "tools/userexport/user_records.h"

// qsort-style comparison of two ArchiveUser records by userName, ignoring case.
int CompareArchiveUserNames(const void *a, const void *b);

// Appends the USER line of one user (ending in LF); accessLevelName may be
// NULL for a level that is not in the table, which writes it empty.
void FormatArchiveUserLine(const ArchiveUser *user, const char *accessLevelName, std::string *out);

// Reads "_USERS.DAT" and "_PERMS.DAT" from the current folder and writes
// "Morlith_Users.xml". The exit code of the export: 0 written, 1 a file that
// cannot be opened, read, sought, allocated or written, 2 an unsupported
// version, a partial record or unusable access levels.
int ExportArchiveUsers(void);
