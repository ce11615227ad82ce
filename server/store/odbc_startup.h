// The store's interface to the server's start-up sequence and shutdown: the
// database steps, in two halves around the steps that belong to the routes:
//
//   r = ODBCStartupConnect(ODBCConnectionName, ODBCUsername, ODBCPassword);
//   if (r < 0) return r;
//   ODBCStartupTables();
//   ... rule mapping tables ...
//   ODBCWriteAuthRules(rows, n);        // results not tested
//   ODBCEnsureDefaultNamesTableExists();
//   ODBCWriteDefaultNames(names);
//   if (ODBCCompleteSchema() < 0) return -1;
//   ReadAuthGroups();                   // reads ODBCReadAuthGroupRows
//   ...
//   ODBCShutdown();                     // at the end of the run
#pragma once

// Keeps the connection texts (any may be nullptr) until ODBCShutdown and
// connects; on failure logs "Error initialising ODBC system" and gives the
// connect result.
int ODBCStartupConnect(const char *connectionName, const char *user, const char *password);
// Creates QUORV and AUTHHIST when QUORV is missing, and makes sure that
// AUTHGROUPS and AUTHGUID exist; those results are not tested: 0.
int ODBCStartupTables(void);
// Connects with the texts kept before (ODBCSetConnectionTexts), then
// ODBCStartupTables: the connect result, or 0.
int ODBCStartDatabase(void);

// Adds what an older schema lacks: MRL_ROWID on AUTHHIST (numbering the
// rows present in the order they were added), assignedTo on both entry
// tables (filled from AUTHRULES), the history indexes. 0, or -1
// after logging which step failed.
int ODBCCompleteSchema(void);

// Closes the connection and drops the connection texts; once, at the end.
void ODBCShutdown(void);
