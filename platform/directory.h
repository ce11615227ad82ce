// Directory creation in the manner of MakeSureDirectoryPathExists: every
// missing folder of the path up to its last "/" is created; anything after
// the last "/" is taken as a file name and not created. Gives 1 when all
// those folders exist afterwards, 0 otherwise (errno set).
#pragma once

int MakeSureDirectoryPathExists(const char *path);
