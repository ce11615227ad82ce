// Opening the archive's input files.
#pragma once

#include <cstdio>

// Opens path for binary reading only when it is a regular file: a FIFO, a
// device or a folder of that name would block the tool or be read as
// nonsense. NULL with errno set otherwise (EISDIR for a folder, EINVAL for
// anything else that is not a regular file). The open itself cannot block.
FILE *OpenInputFile(const char *path);
