// The export tool's run: both exports from the files of the current folder.
#pragma once

// The process exit code: 1 when neither user file exists; otherwise the code
// of the archive export when _USERS.DAT exists, else that of the server export.
int RunUserExport(void);
