// Export of the server users of _AUUSERS.DAT into QuorvUsers.xml.
#pragma once

#include <string>

#include "tools/userexport/user_records.h"

// qsort-style comparison of two AuthUser records by userName, ignoring case.
int CompareAuthUserNames(const void *a, const void *b);

// Appends the USER line of one user (ending in LF) to out.
void FormatAuthUserLine(const AuthUser *user, std::string *out);

// Reads "_AUUSERS.DAT" from the current folder and writes "QuorvUsers.xml".
// 0 written, 1 failure (logged). Logs nothing on success.
int ExportServerUsers(void);
