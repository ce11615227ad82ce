#include "server/store/odbc_connection.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <odbcinst.h>
#include <sqlext.h>
#include <strings.h>

#include "common/logline.h"

namespace {

struct DiagnosticRecord {
  std::string state;
  SQLINTEGER native;
  std::string message;
};

struct ConnectionState {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  char *name = nullptr;
  char *user = nullptr;
  char *password = nullptr;
  int connecting = 0;
  int inTransaction = 0;
  SQLRETURN lastResult = SQL_SUCCESS;
  const StoreDialect *dialect = nullptr;
  bool stepping = false;  // the driver steps through results (SQLite)
  int lockWaitMs = kODBCLockWaitMilliseconds;
  // A failed commit's diagnostics, kept for the caller's report: the
  // rollback after the commit clears those of the connection handle.
  std::vector<DiagnosticRecord> commitDiagnostics;
};

ConnectionState g_db;

char *CopyText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

// Secrets are wiped before their memory goes back to the heap.
void FreeSecret(char *&text) {
  if (text == nullptr) return;
  volatile char *p = text;
  while (*p != '\0') *p++ = '\0';
  std::free(text);
  text = nullptr;
}

void WipeString(std::string &s) {
  volatile char *p = s.empty() ? nullptr : &s[0];
  for (size_t i = 0; i < s.size(); i++) p[i] = '\0';
  s.clear();
}

// A connection-string value in braces, so that ";" and "=" stay inside it.
void AppendBraced(std::string &out, const char *key, const char *value) {
  out += key;
  out += "={";
  for (const char *p = value; *p != '\0'; p++) {
    out += *p;
    if (*p == '}') out += '}';
  }
  out += '}';
}

int Fail(void) {
  ODBCReportError(g_db.env, g_db.dbc, g_db.stmt);
  g_db.connecting = 0;
  return -1;
}

// Finds a key of a connection string ("key=value" pairs split at ";"; a
// value in braces may hold ";", and "}}" in it is one "}"). True with its
// value when present.
bool FindConnectionKey(const char *text, const char *key, std::string *value) {
  const size_t keyLength = std::strlen(key);
  const char *p = text;
  while (*p != '\0') {
    while (*p == ';' || *p == ' ') p++;
    const char *start = p;
    while (*p != '\0' && *p != '=' && *p != ';') p++;
    const char *end = p;
    while (end > start && end[-1] == ' ') end--;
    std::string found;
    if (*p == '=' && *++p == '{') {
      for (p++; *p != '\0'; p++) {
        if (*p == '}' && *++p != '}') break;
        found += *p;
      }
      while (*p != '\0' && *p != ';') p++;
    } else {
      while (*p != '\0' && *p != ';') found += *p++;
    }
    if (static_cast<size_t>(end - start) == keyLength && strncasecmp(start, key, keyLength) == 0) {
      *value = found;
      return true;
    }
  }
  return false;
}

// A setting of a data source (odbc.ini) or of a driver (odbcinst.ini);
// "" when not set.
std::string ProfileValue(const std::string &section, const char *key, const char *file) {
  char value[512] = {0};
  if (section.empty() ||
      SQLGetPrivateProfileString(section.c_str(), key, "", value, sizeof value, file) <= 0)
    return "";
  return value;
}

// Whether the connection goes through the SQLite ODBC driver: named by the
// connection string, or by the data source's settings, as its odbcinst.ini
// section or as its library.
bool ThroughSqliteDriver(void) {
  std::string source;
  std::string driver;
  if (std::strchr(g_db.name, '=') == nullptr) {
    source = g_db.name;
  } else {
    FindConnectionKey(g_db.name, "DSN", &source);
    FindConnectionKey(g_db.name, "Driver", &driver);
  }
  if (!source.empty() && driver.empty()) driver = ProfileValue(source, "Driver", "odbc.ini");
  std::string library = ProfileValue(driver, "Driver", "odbcinst.ini");
  if (library.empty()) library = driver;
  std::string base = library.substr(library.rfind('/') + 1);
  return base.find("sqlite") != std::string::npos && base.find("odbc") != std::string::npos;
}

// The SQLite ODBC driver takes its wait for a lock from its Timeout
// setting, which the connection string or the data source may hold;
// without one it waits minutes, already while it connects. Gives the
// Timeout to add (milliseconds): half the lock wait, since the driver
// waits up to its Timeout once before a statement runs and once more
// while it runs; 0 for another driver or a source that sets one.
int DriverTimeoutToAdd(bool sqliteDriver) {
  if (!sqliteDriver) return 0;
  std::string value;
  if (std::strchr(g_db.name, '=') != nullptr) {
    if (FindConnectionKey(g_db.name, "Timeout", &value) && !value.empty()) return 0;
    std::string source;
    FindConnectionKey(g_db.name, "DSN", &source);
    if (!source.empty() && !ProfileValue(source, "Timeout", "odbc.ini").empty()) return 0;
  } else if (!ProfileValue(g_db.name, "Timeout", "odbc.ini").empty()) {
    return 0;
  }
  return g_db.lockWaitMs / 2 > 0 ? g_db.lockWaitMs / 2 : 1;
}

// Connects to the data source or by the connection string; with a driver
// Timeout (milliseconds, 0: none) it is added to the text, and a data
// source is then named in a connection string. Through the SQLite driver
// the text starts with StepAPI=1: without it the driver reads a whole
// result into memory before the first row, and that driver takes the
// first value of a key, so the operator's own StepAPI cannot undo it.
SQLRETURN ConnectToSource(bool sqliteDriver, int driverTimeoutMs) {
  const char *user = g_db.user != nullptr ? g_db.user : "";
  const char *password = g_db.password != nullptr ? g_db.password : "";
  const bool dataSource = std::strchr(g_db.name, '=') == nullptr;
  if (dataSource && !sqliteDriver && driverTimeoutMs == 0) {
    return SQLConnect(g_db.dbc, reinterpret_cast<SQLCHAR *>(g_db.name), SQL_NTS,
                      reinterpret_cast<SQLCHAR *>(const_cast<char *>(user)), SQL_NTS,
                      reinterpret_cast<SQLCHAR *>(const_cast<char *>(password)), SQL_NTS);
  }
  // A data source name holds no ";", "=" or braces.
  std::string text = sqliteDriver ? "StepAPI=1;" : "";
  text += dataSource ? std::string("DSN=") + g_db.name : std::string(g_db.name);
  if (driverTimeoutMs > 0) {
    if (!text.empty() && text.back() != ';') text += ';';
    text += "Timeout=" + std::to_string(driverTimeoutMs) + ";";
  }
  if (*user != '\0' || *password != '\0') {
    if (!text.empty() && text.back() != ';') text += ';';
    if (*user != '\0') {
      AppendBraced(text, "UID", user);
      text += ';';
    }
    if (*password != '\0') {
      AppendBraced(text, "PWD", password);
      text += ';';
    }
  }
  SQLRETURN r = SQLDriverConnect(g_db.dbc, nullptr, reinterpret_cast<SQLCHAR *>(&text[0]),
                                 static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT);
  WipeString(text);
  return r;
}

// Appends the diagnostic records of one handle; false when they could not
// be read.
bool ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, std::vector<DiagnosticRecord> *out) {
  for (SQLSMALLINT record = 1;; record++) {
    SQLCHAR state[6] = {0};
    SQLCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN r =
        SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
    if (r == SQL_ERROR) return false;
    if (!ODBCSucceeded(r)) return true;  // SQL_NO_DATA ends the list
    out->push_back({reinterpret_cast<char *>(state), native, reinterpret_cast<char *>(message)});
  }
}

}  // namespace

void ODBCSetLockWait(int milliseconds) {
  g_db.lockWaitMs = milliseconds > 0 ? milliseconds : kODBCLockWaitMilliseconds;
}

void ODBCSetConnectionTexts(const char *name, const char *user, const char *password) {
  FreeSecret(g_db.name);
  FreeSecret(g_db.user);
  FreeSecret(g_db.password);
  g_db.name = CopyText(name);
  g_db.user = CopyText(user);
  g_db.password = CopyText(password);
}

int ODBCConnect(void) {
  g_db.connecting = 1;
  g_db.dialect = nullptr;
  if (g_db.env != SQL_NULL_HENV) ODBCFreeHandles();

  SQLRETURN r = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_db.env);
  g_db.lastResult = r;
  if (!ODBCSucceeded(r)) {
    g_db.env = SQL_NULL_HENV;
    WriteLogMessage(0, "ODBCConnect:Unable to allocate environment handle");
    g_db.connecting = 0;
    return -1;
  }
  r = SQLSetEnvAttr(g_db.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!ODBCSucceeded(g_db.lastResult = r)) return Fail();

  r = SQLAllocHandle(SQL_HANDLE_DBC, g_db.env, &g_db.dbc);
  if (!ODBCSucceeded(g_db.lastResult = r)) {
    g_db.dbc = SQL_NULL_HDBC;
    return Fail();
  }
  // A database that does not answer must not hold the start-up for ever.
  SQLSetConnectAttr(g_db.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kODBCLoginTimeoutSeconds)),
                    0);
  if (g_db.name == nullptr || g_db.name[0] == '\0') {
    WriteLogMessage(0, "ODBCConnect:No ODBCConnectionName is set");
    ODBCFreeHandles();
    g_db.connecting = 0;
    return -1;
  }
  const bool sqliteDriver = ThroughSqliteDriver();
  g_db.stepping = sqliteDriver;
  r = ConnectToSource(sqliteDriver, DriverTimeoutToAdd(sqliteDriver));
  if (!ODBCSucceeded(g_db.lastResult = r)) return Fail();

  char dbms[128] = {0};
  SQLSMALLINT length = 0;
  r = SQLGetInfo(g_db.dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &length);
  if (!ODBCSucceeded(g_db.lastResult = r)) return Fail();
  const StoreDialect *dialect = FindStoreDialect(dbms);
  if (dialect == nullptr) {
    WriteLogMessage(0, "ODBCConnect:Database system %s is not supported", dbms);
    ODBCFreeHandles();
    g_db.connecting = 0;
    return -1;
  }

  r = SQLAllocHandle(SQL_HANDLE_STMT, g_db.dbc, &g_db.stmt);
  if (!ODBCSucceeded(g_db.lastResult = r)) {
    g_db.stmt = SQL_NULL_HSTMT;
    return Fail();
  }
  for (const char *const *setup = dialect->sessionSetup; *setup != nullptr; setup++) {
    r = SQLExecDirect(g_db.stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(*setup)), SQL_NTS);
    if (!ODBCSucceeded(g_db.lastResult = r) && r != SQL_NO_DATA) return Fail();
    SQLFreeStmt(g_db.stmt, SQL_CLOSE);
  }
  g_db.dialect = dialect;
  g_db.connecting = 0;
  return 0;
}

void ODBCFreeHandles(void) {
  if (g_db.inTransaction && g_db.dbc != SQL_NULL_HDBC) {
    // A connection with an open transaction cannot be disconnected; its
    // work is given up, never half kept.
    SQLEndTran(SQL_HANDLE_DBC, g_db.dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(g_db.dbc, SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  }
  g_db.inTransaction = 0;
  if (g_db.stmt != SQL_NULL_HSTMT) {
    SQLFreeHandle(SQL_HANDLE_STMT, g_db.stmt);
    g_db.stmt = SQL_NULL_HSTMT;
  }
  if (g_db.dbc != SQL_NULL_HDBC) {
    SQLDisconnect(g_db.dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, g_db.dbc);
    g_db.dbc = SQL_NULL_HDBC;
  }
  if (g_db.env != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, g_db.env);
    g_db.env = SQL_NULL_HENV;
  }
  g_db.dialect = nullptr;
}

void ODBCCloseConnection(void) {
  FreeSecret(g_db.name);
  FreeSecret(g_db.user);
  FreeSecret(g_db.password);
  ODBCFreeHandles();
}

void ODBCReportError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  std::vector<DiagnosticRecord> records;
  records.swap(g_db.commitDiagnostics);
  const struct {
    SQLSMALLINT type;
    SQLHANDLE handle;
  } sources[] = {{SQL_HANDLE_STMT, stmt}, {SQL_HANDLE_DBC, dbc}, {SQL_HANDLE_ENV, env}};
  bool read = true;
  for (const auto &source : sources) {
    if (source.handle == SQL_NULL_HANDLE) continue;
    read = ReadDiagnostics(source.type, source.handle, &records);
    if (!read) break;
  }
  for (const DiagnosticRecord &record : records) {
    WriteLogMessage(0, "SQLSTATE = %s\n", record.state.c_str());
    WriteLogMessage(0, "NATIVE ERROR = %d\n", static_cast<int>(record.native));
    WriteLogMessage(0, "MSG = %.511s\n\n", record.message.c_str());
  }
  if (!read) {
    WriteLogMessage(0, "SQLError failed!\n");
    return;
  }
  ODBCFreeHandles();
  if (!g_db.connecting) ODBCConnect();
}

void ODBCReportCurrentError(void) { ODBCReportError(g_db.env, g_db.dbc, g_db.stmt); }

SQLHSTMT ODBCStatement(void) { return g_db.stmt; }
const StoreDialect *ODBCDialect(void) { return g_db.dialect; }
int ODBCIsConnected(void) { return g_db.stmt != SQL_NULL_HSTMT && g_db.dialect != nullptr; }
void ODBCSetLastResult(SQLRETURN r) { g_db.lastResult = r; }

bool ODBCRecordResult(SQLRETURN r) {
  g_db.lastResult = r;
  return ODBCSucceeded(r);
}

int ODBCFetchRow(SQLHSTMT stmt, bool closeCursor) {
  SQLRETURN r = SQLFetch(stmt);
  g_db.lastResult = r;
  if (closeCursor) ODBCCloseCursor(stmt);
  if (r == SQL_NO_DATA) return 0;
  if (!ODBCSucceeded(r)) {
    ODBCReportCurrentError();
    return -1;
  }
  return 1;
}

void ODBCCloseCursor(SQLHSTMT stmt) {
  if (stmt == SQL_NULL_HSTMT) return;
  SQLFreeStmt(stmt, SQL_CLOSE);
  if (g_db.stepping && stmt == g_db.stmt)
    SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>("SELECT 1")), SQL_NTS);
}

int ODBCBeginTransaction(void) {
  if (g_db.dbc == SQL_NULL_HDBC) return -1;
  g_db.commitDiagnostics.clear();
  SQLRETURN r = SQLSetConnectAttr(g_db.dbc, SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  g_db.lastResult = r;
  if (!ODBCSucceeded(r)) return -1;
  g_db.inTransaction = 1;
  return 0;
}

int ODBCEndTransaction(int commit) {
  if (g_db.dbc == SQL_NULL_HDBC) {
    g_db.inTransaction = 0;
    return -1;
  }
  int result = 0;
  if (g_db.inTransaction) {
    SQLRETURN r = SQLEndTran(SQL_HANDLE_DBC, g_db.dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
    g_db.lastResult = r;
    if (!ODBCSucceeded(r)) {
      result = -1;
      if (commit) {
        ReadDiagnostics(SQL_HANDLE_DBC, g_db.dbc, &g_db.commitDiagnostics);
        // Switching autocommit on would commit what the failed commit left,
        // and the transaction would keep its locks.
        SQLEndTran(SQL_HANDLE_DBC, g_db.dbc, SQL_ROLLBACK);
      }
    }
  }
  SQLRETURN r = SQLSetConnectAttr(g_db.dbc, SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  g_db.inTransaction = 0;
  if (!ODBCSucceeded(r)) {
    g_db.lastResult = r;
    if (result == 0) result = -2;
  }
  return result;
}

int ODBCInTransaction(void) { return g_db.inTransaction; }

void ODBCResetStatement(void) {
  if (g_db.stmt == SQL_NULL_HSTMT) return;
  SQLFreeStmt(g_db.stmt, SQL_CLOSE);
  SQLFreeStmt(g_db.stmt, SQL_UNBIND);
  SQLFreeStmt(g_db.stmt, SQL_RESET_PARAMS);
  // A read that limits its rows may end on any path, a failed execute
  // too; the limit must not reach the statements after it.
  SQLSetStmtAttr(g_db.stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(SQLULEN{0}), 0);
}

bool ODBCPrepare(const char *text) {
  SQLHSTMT stmt = g_db.stmt;
  if (stmt == SQL_NULL_HSTMT) return false;
  ODBCResetStatement();
  return ODBCRecordResult(
      SQLPrepare(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)), SQL_NTS));
}
