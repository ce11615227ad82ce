/*
 * Gives each store test its own database and a side ODBC connection to it. For SQLite the
 * constructor makes a temporary folder holding one file. For PostgreSQL it connects with
 * ORVIX_TEST_PG, creates a uniquely named schema, then reconnects with that schema first on the
 * search path; the destructor drops the schema and removes the folder. Exec and Column run
 * statements on that connection, with failures keeping the driver's diagnostics in lastError_.
 * Text and Int fold no row, NULL and failure into marker values.
 */
#include "tests/support/store_db.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <sqlext.h>
#include <unistd.h>

#include "tests/support/hang_guard.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  SQLCHAR state[6];
  SQLCHAR message[512];
  SQLINTEGER native;
  SQLSMALLINT length;
  // Reads every diagnostic record, from number 1 until SQLGetDiagRec stops succeeding, as "STATE
  // message; " pairs.
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message,
                                        &length) == SQL_SUCCESS;
       i++) {
    out += reinterpret_cast<char *>(state);
    out += " ";
    out += reinterpret_cast<char *>(message);
    out += "; ";
  }
  return out;
}

bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// Combines the pid, a per-process counter and a random number, e.g. "4321_0_58213", so each
// StoreDatabase in a process and each parallel process gets its own schema name.
std::string UniqueSuffix() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(rd() % 100000);
}

}  // namespace

std::vector<std::string> AvailableStoreDialects() { return {"sqlite", "postgres"}; }

bool StoreDialectAvailable(const std::string &dialect) {
  if (dialect != "postgres") return true;
  const char *pg = std::getenv("ORVIX_TEST_PG");
  return pg != nullptr && pg[0] != '\0';
}

StoreDatabase::StoreDatabase(const std::string &dialect) : dialect_(dialect) {
  if (dialect_ == "sqlite") {
    folder_ = orvixtest::MakeTempDir("orvix-store-");
    if (folder_.empty()) return;
    file_ = folder_ + "/x.db";
    connection_ = "Driver=SQLite3;Database=" + file_;
    ok_ = Connect();
    return;
  }
  const char *pg = std::getenv("ORVIX_TEST_PG");
  if (pg == nullptr) return;
  std::string base = pg;
  if (!base.empty() && base.back() != ';') base += ';';
  connection_ = base;
  if (!Connect()) return;
  // citext lives in public for every test schema; made once, races with
  // parallel tests are harmless.
  Exec("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public");
  schema_ = "h4t_" + UniqueSuffix();
  if (!Exec("CREATE SCHEMA " + schema_)) return;
  Disconnect();
  // The driver runs ConnSettings on connecting, so this connection, and the store that uses
  // connectionString(), resolve unqualified names in the test schema before public.
  connection_ = base + "ConnSettings={SET search_path TO " + schema_ + ", public};";
  ok_ = Connect();
}

StoreDatabase::~StoreDatabase() {
  if (!schema_.empty()) {
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  Disconnect();
  orvixtest::RemoveTree(folder_);
}

bool StoreDatabase::Connect() {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  std::string text = connection_;
  // A lock left behind by the store must show as a failure, not a hang.
  if (dialect_ == "sqlite") text += ";Timeout=" + std::to_string(orvixtest::kHangGuardMs);
  SQLRETURN r = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(&text[0]),
                                 static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT);
  if (!Succeeded(r)) {
    lastError_ = Diagnostics(SQL_HANDLE_DBC, dbc_);
    return false;
  }
  if (dialect_ == "postgres") Exec("SET client_encoding TO 'WIN1252'");
  return true;
}

void StoreDatabase::Disconnect() {
  if (dbc_ != SQL_NULL_HDBC) {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  if (env_ != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
  }
}

bool StoreDatabase::Exec(const std::string &sql) {
  SQLHSTMT stmt;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return false;
  SQLRETURN r =
      SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
  // SQL_NO_DATA, which a searched UPDATE or DELETE returns when it touches no row, counts as
  // success.
  bool good = Succeeded(r) || r == SQL_NO_DATA;
  if (!good) lastError_ = Diagnostics(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return good;
}

std::vector<std::string> StoreDatabase::Column(const std::string &sql) {
  std::vector<std::string> values;
  SQLHSTMT stmt;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) return values;
  SQLRETURN r =
      SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
  if (!Succeeded(r)) {
    lastError_ = Diagnostics(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    values.push_back("<error>");
    return values;
  }
  // Column 1 of each row goes through a 4096-byte buffer; a longer value comes back cut to what
  // fits, and strnlen caps the length at 4095.
  while (Succeeded(SQLFetch(stmt))) {
    char buffer[4096];
    SQLLEN indicator = 0;
    r = SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (!Succeeded(r)) {
      values.push_back("<error>");
    } else if (indicator == SQL_NULL_DATA) {
      values.push_back("<null>");
    } else {
      values.emplace_back(buffer, strnlen(buffer, sizeof buffer - 1));
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return values;
}

std::string StoreDatabase::Text(const std::string &sql) {
  std::vector<std::string> values = Column(sql);
  return values.empty() ? "<none>" : values[0];
}

long long StoreDatabase::Int(const std::string &sql) {
  std::string value = Text(sql);
  // The three negative markers let a test tell NULL, no row and failure apart; a stored -999 reads
  // the same as NULL.
  if (value == "<null>") return -999;
  if (value == "<none>") return -998;
  if (value == "<error>") return -997;
  return std::atoll(value.c_str());
}

std::string StoreDatabase::NameType(int width) const {
  // citext and COLLATE NOCASE both make name comparisons case-insensitive; the width applies only
  // to SQLite.
  if (dialect_ == "postgres") return "citext";
  return "varchar(" + std::to_string(width) + ") COLLATE NOCASE";
}

// psqlODBC keeps a small block of a connection whose server process was
// killed, even after SQLDisconnect and SQLFreeHandle (the same happens
// without the store); only the driver's own allocations are exempted.
extern "C" const char *__lsan_default_suppressions() {
  // Each line is one LeakSanitizer suppression, matched against the module that made the leaking
  // allocation.
  return "leak:psqlodbca.so\nleak:psqlodbcw.so\n";
}
