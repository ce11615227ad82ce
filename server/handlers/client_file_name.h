// File names that clients send, confined to the folder they are meant for.
#pragma once

#include <string>

// The name as a path below its folder: backslashes (the separator of the
// clients' systems) become "/". False, with *relative untouched, for an
// empty name, an absolute one, or one with a ".." component, which would
// leave the folder.
bool ConfineClientFileName(const char *name, std::string *relative);
