// The temporary-file namer of the export tool's library.
#pragma once

// Creates a new empty file "MRL<unique>.tmp" in the system's temporary folder
// ($TMPDIR, else /tmp) and returns its name in a static buffer, valid until
// the next call. NULL when the folder name is unusable (nothing logged) or
// the file cannot be made (logged).
const char *MakeTempFileName(void);
