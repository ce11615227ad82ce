// The audit digester: an outside program that takes the rows the server
// puts into the audit store. The server starts it once, when it opens the
// store, with no arguments, and never waits for it.
#pragma once

#include <string>

// "<program files>/Talvane/TessalyDigester.exe".
std::string AuditDigesterPath(void);

// Starts the digester detached; a failed start is not reported.
void StartAuditDigester(void);
