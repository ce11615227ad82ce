// Directory creation in the manner of MakeSureDirectoryPathExists: every
// missing folder of the path up to its last "/" is created; anything after
// the last "/" is taken as a file name and not created. Gives 1 when all
// those folders exist afterwards, 0 otherwise (errno set).
#pragma once

#include <string>

int MakeSureDirectoryPathExists(const char *path);

// Installation files that are found without regard to case: the folder
// (empty, or ending in "/") followed by the name of the entry in it that
// equals `name` ignoring ASCII case (the exact name first); when none does,
// or the name holds a "/", the folder followed by `name` as given.
std::string FindFileIgnoringCase(const std::string &folder, const std::string &name);
