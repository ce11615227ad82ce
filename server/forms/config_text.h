// Configuration texts: "<home>config/<name>.txt" for a name (clients ask by
// user name), else "<home>config/default.txt"; both found without regard
// to case. A name that holds a "/" names no file of its own, so a client
// can never reach outside the config folder.
#pragma once

// A new buffer (free()) holding the file's bytes, a line feed and a NUL;
// nullptr when neither file exists (silently), when the file is empty, or
// when it cannot be read (logged).
char *GetConfigData(const char *name);
