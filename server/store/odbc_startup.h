// The database steps of the server's start-up sequence, in two halves
// around the steps that belong to the routes:
//
//   ODBCSetConnectionTexts(ODBCConnectionName, ODBCUsername, ODBCPassword);
//   r = ODBCStartDatabase();            if (r < 0) return r;
//   ... rule mapping tables ...
//   ODBCWriteAuthRules(rows, n);        // results not tested
//   ODBCEnsureDefaultNamesTableExists();
//   ODBCWriteDefaultNames(names);
//   if (ODBCCompleteSchema() < 0) return -1;
//   ReadAuthGroups();                   // reads ODBCReadAuthGroupRows
#pragma once

// Connects; on failure logs "Error initialising ODBC system" and gives
// the connect result.
int ODBCStartupConnect(void);
// Creates QUORV and AUTHHIST when QUORV is missing, and makes sure that
// AUTHGROUPS and AUTHGUID exist; those results are not tested: 0.
int ODBCStartupTables(void);
// Both of the above.
int ODBCStartDatabase(void);

// Adds what an older schema lacks: MRL_ROWID on AUTHHIST (numbering the
// rows present in the order they were added), assignedTo on both entry
// tables (filled from AUTHRULES), the history indexes. 0, or -1
// after logging which step failed.
int ODBCCompleteSchema(void);
