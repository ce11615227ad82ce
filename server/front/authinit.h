// The start-up sequence that brings the server's stores and connections up
// after the listener is open, and its counterpart at shutdown.
#pragma once

#include "server/connection/connection.h"

// Runs the start-up steps in their fixed order and stops at the first that
// fails: 0, or that step's negative code.
int AuthInit(int upgrade);

// Tests: replaces the whole sequence (nullptr restores it).
using AuthInitFunction = int (*)(int upgrade);
void SetAuthInitOverride(AuthInitFunction function);

// The steps up to and including the settings read only; what a test
// override can call to get a server with its settings and nothing else.
int AuthInitSettingsOnly(int upgrade);

// The shutdown sequence after the request loop; closes the listener.
void AuthShutdown(OrvixConnection *listener);

// The one-shot runs: -i imports the old auth files, -c creates the tables.
int RunImportAuthFiles(void);
int RunCreateAuthTables(void);
