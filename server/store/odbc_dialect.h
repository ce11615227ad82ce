// Statement texts that differ between database systems. The connection
// picks one table by the driver's DBMS name; a text of one table never
// reaches another system. Entry, group, rules and names statements are
// plain SQL and shared (odbc_entries.cpp, odbc_tables.cpp).
//
// Every %s is filled with a constant table, column or index name of this
// program, never with outside input.
#pragma once

enum class StoreDbms { SqlServer, Sqlite, Postgres };

struct StoreDialect {
  StoreDbms dbms;
  const char *name;
  // Run after every connect, in order; nullptr ends the list.
  const char *const *sessionSetup;
  // %s = QUORV or AUTHHIST.
  const char *createEntryTable;
  const char *ensureGroupsTable;
  const char *ensureGuidTable;
  const char *ensureRulesTable;
  const char *ensureNamesTable;
  // Probes give one row holding 1 or 0.
  const char *tableProbe;  // %s = table
  const char *quorvProbe;
  const char *assignedToProbe;  // %s = table
  const char *rowIdProbe;       // %s = AUTHHIST
  const char *indexProbe;       // %s = index, %s = table
  const char *addAssignedTo;    // %s = table
  // Run in one transaction when there is more than one; %s = AUTHHIST.
  const char *const *addRowId;
  const char *createIndex;  // %s = index, %s = table, %s = column
  // Every %s of both halves is the table; the halves are joined.
  const char *fillAssignedToHead;
  const char *fillAssignedToTail;
  // Empties one of the rule mapping tables; %s = table.
  const char *clearTable;
  // The references of the oldest completed entries of QUORV at or before a
  // cut-off (parameter 1); %d = how many at most.
  const char *selectCompleted;
  // Long lists through a cursor of the database's own, read a block at a
  // time (nullptr: the driver steps through the result by itself). Run in
  // a transaction, in this order: the setup, the declare (%s = the select),
  // a fetch per block (%d = rows), the close.
  const char *listCursorSetup;
  const char *declareListCursor;
  const char *fetchListCursor;
  const char *closeListCursor;
  // The driver steps through a result only for a statement without
  // parameters and reads any other whole at execute: a list's time bounds,
  // integers the store checked, are then written into the statement.
  bool listBoundsInText;
};

// The table for a DBMS name as SQLGetInfo(SQL_DBMS_NAME) gives it, or
// nullptr when the system is not one of ours.
const StoreDialect *FindStoreDialect(const char *dbmsName);
const StoreDialect *GetStoreDialect(StoreDbms dbms);
