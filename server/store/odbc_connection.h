// The server's one database connection and its one statement handle.
//
// Every database operation runs on the request thread and prepares its
// statement on the shared handle in turn; an operation closes its cursor
// before it returns. A failed ODBC call is reported with ODBCReportError,
// which logs the driver's diagnostics and opens the connection anew.
//
// ODBCConnectionName is a data source name, or, when it contains "=", a
// full connection string. Neither it nor the user name or password is ever
// written to the log.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include "server/store/odbc_dialect.h"

constexpr int kODBCLoginTimeoutSeconds = 15;
// How long one statement on an SQLite store waits for a lock that another
// process holds before it fails, unless the connection string or the data
// source sets the driver's own Timeout.
constexpr int kODBCLockWaitMilliseconds = 10000;

// Sets the lock wait above (tests); 0 or less restores the default. Taken
// at the next connect.
void ODBCSetLockWait(int milliseconds);

// Keeps heap copies of the three connection texts (any may be nullptr)
// until ODBCCloseConnection.
void ODBCSetConnectionTexts(const char *name, const char *user, const char *password);

// 0, or -1 after reporting. Chooses the statement texts by the DBMS name;
// a system without a text table is refused. Through the SQLite ODBC driver
// (its library named in odbcinst.ini, or in the connection string) the
// connection gets a Timeout that keeps to the lock wait, unless the
// connection string or the data source sets one, and always StepAPI=1, so
// that a result is read row by row rather than whole.
int ODBCConnect(void);
// Rolls back an open transaction, then frees statement, connection and
// environment, each when present.
void ODBCFreeHandles(void);
// Frees the connection texts, then the handles. Called once, at shutdown.
void ODBCCloseConnection(void);

// Logs the diagnostics of the three handles, then (unless the diagnostics
// could not be read) frees the handles and, unless a connect is under way,
// connects again.
void ODBCReportError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt);
void ODBCReportCurrentError(void);

// SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
inline bool ODBCSucceeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// nullptr while there is no connection.
SQLHSTMT ODBCStatement(void);
// The text table of the connected system; nullptr without a connection.
const StoreDialect *ODBCDialect(void);
int ODBCIsConnected(void);
void ODBCSetLastResult(SQLRETURN r);
// Records r as the last result and says whether it succeeded.
bool ODBCRecordResult(SQLRETURN r);
// Fetches the next row of an open cursor and records the result: 1 with a
// row, 0 past the last row, -1 on failure (reported). With closeCursor the
// cursor is closed straight after the fetch, before any report; otherwise
// it stays open.
int ODBCFetchRow(SQLHSTMT stmt, bool closeCursor = false);
// Closes the cursor of the shared statement, also before its last row.
// The SQLite driver, stepping through a result, keeps its read lock on
// the file until the statement is prepared anew, and other programs could
// not write meanwhile: the statement is then prepared anew.
void ODBCCloseCursor(SQLHSTMT stmt);

// Transactions switch autocommit off and back on; neither reports, the
// caller does. ODBCBeginTransaction gives 0 or -1. ODBCEndTransaction
// commits or rolls back (a failed commit is rolled back, and its
// diagnostics are kept for the next report) and always switches
// autocommit on again: 0, -1 the commit or rollback failed, -2 only
// switching autocommit on failed.
int ODBCBeginTransaction(void);
int ODBCEndTransaction(int commit);
int ODBCInTransaction(void);

// Closes the cursor, releases bound columns and parameters and lifts a row
// limit, so that the next operation starts from a clean statement.
void ODBCResetStatement(void);
// Prepares text on the shared statement after ODBCResetStatement; the
// result is recorded. false on failure or without a statement.
bool ODBCPrepare(const char *text);
