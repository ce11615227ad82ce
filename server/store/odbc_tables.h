// The server's tables: creation, the probes that tell what exists, the
// upgrades that add what is missing (the schema only grows), and the three
// small tables rewritten whole: AUTHRULES, AUTHUDNAMES and AUTHGROUPS.
//
// Probes give 1 (exists), 0 (absent) or -1; everything else 0 or -1. A
// failure has been logged and reported (the connection renewed).
#pragma once

#include "server/store/authgrouprow.h"

int ODBCDoesTableExist(const char *table);
int ODBCDefaultTablesExists(void);
// QUORV, then AUTHHIST; fails on a table that already exists.
int ODBCCreateAuthTables(void);
int ODBCEnsureAuthGroupsExist(void);
int ODBCEnsureAuthGUIDTableExists(void);
int ODBCEnsureRulesTableExists(void);
int ODBCEnsureDefaultNamesTableExists(void);

int ODBCAssignedColExists(const char *table);
int ODBCCreateAssignedToColumn(const char *table);
// Fills assignedTo from AUTHRULES, matching the state without query flag.
int ODBCFillAssignedToColumn(const char *table);
int ODBCEnsureAssignedToColumns(void);
int ODBCRowIDExists(void);
int ODBCCreateRowIDColumn(void);
int ODBCEnsureRowIDColumn(void);
int ODBCIndexExists(const char *index, const char *table);
int ODBCCreateIndex(const char *index, const char *column, const char *table);
// The three history indexes, and the reference index of QUORV.
int ODBCEnsureHistoryIndexes(void);
// Direct execution of a statement without parameters; SQL_NO_DATA is
// success. -1 at once without a connection.
int ODBCExecuteStatement(const char *text);

// Group rows, read at start-up and after every change, held here.
int ODBCGetAuthGroupEntryCount(void);
// Number of rows now held (0 leaves no array), or -1.
int ODBCReadAuthGroupRows(void);
// The rows held, ordered by group then user; *count gets their number.
const AuthGroupRow *ODBCGetAuthGroupRowArray(int *count);
void FreeAuthGroupRows(void);
int ODBCDeleteAuthGroups(void);
// All rows replaced in one transaction; a failure keeps the old rows.
int ODBCReplaceAuthGroups(const AuthGroupRow *rows, int count);

// One AUTHRULES row: a state (its 1-based position) of a route and the
// state's user.
struct AuthRuleRow {
  const char *routeName;
  int stateNumber;
  const char *assignedTo;
};
int ODBCDeleteAuthRules(void);
// Rewrites AUTHRULES from the loaded routes, in route and state order.
int ODBCWriteAuthRules(const AuthRuleRow *rows, int count);
int ODBCDeleteDefaultNames(void);
// Rewrites the eight AUTHUDNAMES rows. names holds the user-data field
// names of the default route, or is nullptr when no route matches
// default_route; an absent or empty name becomes "User n".
int ODBCWriteDefaultNames(const char *const *names);
