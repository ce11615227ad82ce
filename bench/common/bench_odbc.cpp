/*
 * Gives the benchmarks plain ODBC access to compare the store and server against. RawConnection
 * owns one environment, connection and statement, and Exec reruns that single statement handle.
 * NewBenchDatabase makes either a SQLite file in a fresh temporary folder or a PostgreSQL schema,
 * and DropBenchDatabase removes whichever of the two it recorded. AppendRows binds every column
 * listed in kEntryColumns into one AuthEntry and copies it once per fetched row. RawReadEntries
 * times one select this way; RawListEntries does the same through a server-side cursor on
 * PostgreSQL.
 */
#include "bench/common/bench_odbc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sqlext.h>
#include <unistd.h>

#include "bench/common/bench_timing.h"
#include "server/model/authentry.h"

namespace orvixbench {

RawConnection::RawConnection(const std::string &connection) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  // A statement handle is allocated only after a successful connect, which is why the destructor
  // frees the statement and disconnects only when connected_ is set.
  connected_ = Ok(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)connection.c_str(), SQL_NTS, nullptr,
                                   0, nullptr, SQL_DRIVER_NOPROMPT));
  if (!connected_) return;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  char dbms[64] = {0};
  // The buffer starts zeroed, so if SQLGetInfo writes nothing, the comparison fails and postgres_
  // stays false.
  SQLGetInfo(dbc_, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr);
  postgres_ = std::strcmp(dbms, "PostgreSQL") == 0;
  if (postgres_) Exec("SET client_encoding TO 'WIN1252'");
}

RawConnection::~RawConnection() {
  if (connected_) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

bool RawConnection::Exec(const std::string &sql) {
  if (!connected_) return false;
  // Closes any cursor left open by the previous statement on this shared handle; otherwise the
  // next execute could fail on an open cursor.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLRETURN r = SQLExecDirect(stmt_, (SQLCHAR *)sql.c_str(), SQL_NTS);
  // A statement such as an UPDATE that matches no rows returns SQL_NO_DATA, and that still counts
  // as success here.
  return Ok(r) || r == SQL_NO_DATA;
}

BenchDatabase NewBenchDatabase(const std::string &dialect, const std::string &name, int serial,
                               bool synced) {
  BenchDatabase db;
  if (dialect == "SQLite") {
    std::string pattern = "/tmp/orvix-bench-" + name + "-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own writable buffer is passed
    // to it.
    if (mkdtemp(&pattern[0]) == nullptr) {
      std::perror("bench: cannot make a temporary folder");
      std::exit(1);
    }
    db.folder = pattern;
    db.connection = "Driver=SQLite3;Database=" + db.folder + "/" + name + ".db";
    // Without a disk sync per commit, so that the layer's own cost shows
    // rather than the disk's; the same for both sides.
    if (!synced) db.connection += ";SyncPragma=OFF";
    return db;
  }
  std::string base = std::getenv("ORVIX_TEST_PG");
  // Ends the base string with a separator so that the appended ConnSettings pair parses as its own
  // key.
  if (!base.empty() && base.back() != ';') base += ';';
  // The pid and the serial keep schemas apart, both across concurrent runs and across the
  // databases of a single run.
  std::string schema =
      "bench_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(serial);
  RawConnection admin(base);
  admin.Exec("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public");
  admin.Exec("CREATE SCHEMA " + schema);
  db.adminConnection = base;
  db.dropSchema = "DROP SCHEMA IF EXISTS " + schema + " CASCADE";
  // ConnSettings run on every connect, so each connection made with this string resolves tables in
  // the new schema first and citext in public.
  db.connection = base + "ConnSettings={SET search_path TO " + schema + ", public};";
  return db;
}

void DropBenchDatabase(const BenchDatabase &db) {
  // The temporary RawConnection is destroyed at the end of this statement, which frees its
  // handles.
  if (!db.dropSchema.empty()) RawConnection(db.adminConnection).Exec(db.dropSchema);
  if (!db.folder.empty()) std::filesystem::remove_all(db.folder);
}

std::vector<std::string> BenchDialects() {
  std::vector<std::string> dialects{"SQLite"};
  const char *pg = std::getenv("ORVIX_TEST_PG");
  if (pg != nullptr && pg[0] != '\0')
    dialects.push_back("PostgreSQL");
  else
    std::printf("ORVIX_TEST_PG not set: PostgreSQL skipped\n");
  return dialects;
}

std::vector<int> BenchCounts(int argc, char **argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; i++) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10000, 100000};
  return counts;
}

const char kEntryListSelect[] =
    "SELECT routeName, routeVersion, stateNumber, reference, entryTime, \t\tstatus, "
    "numRemindersSent, archTable, archField, archValue, docRef, other, \t\tchangeNeeded, comment, "
    "user1, user2, user3, user4, user5, user6, user7, \t\tuser8, username, action FROM QUORV";
// The bounds written in, as the driver steps only through a statement
// without parameters.
const char kHistoryRangeSelect[] =
    "SELECT routeName, routeVersion, stateNumber, reference, entryTime, \t\tstatus, "
    "numRemindersSent, archTable, archField, archValue, docRef, other, \t\tchangeNeeded, comment, "
    "user1, user2, user3, user4, user5, user6, user7, \t\tuser8, username, action FROM AUTHHIST "
    "WHERE (entryTime >= 0) and (entryTime <= 2147483647)";

// Entries follow the column order of both selects. A width of 0 binds the column as a 4-byte
// SQL_C_SLONG; for example, "other" binds 2048 bytes of SQL_C_CHAR at its offset.
const EntryColumn kEntryColumns[kEntryColumnCount] = {
    {offsetof(AuthEntry, routeName), 32},       {offsetof(AuthEntry, routeVersion), 0},
    {offsetof(AuthEntry, stateNumber), 0},      {offsetof(AuthEntry, reference), 32},
    {offsetof(AuthEntry, entryTime), 0},        {offsetof(AuthEntry, status), 0},
    {offsetof(AuthEntry, numRemindersSent), 0}, {offsetof(AuthEntry, archTable), 32},
    {offsetof(AuthEntry, archField), 32},       {offsetof(AuthEntry, archValue), 32},
    {offsetof(AuthEntry, docRef), 128},         {offsetof(AuthEntry, other), 2048},
    {offsetof(AuthEntry, changeNeeded), 0},     {offsetof(AuthEntry, comment), 256},
    {offsetof(AuthEntry, user1), 256},          {offsetof(AuthEntry, user2), 256},
    {offsetof(AuthEntry, user3), 256},          {offsetof(AuthEntry, user4), 256},
    {offsetof(AuthEntry, user5), 256},          {offsetof(AuthEntry, user6), 256},
    {offsetof(AuthEntry, user7), 256},          {offsetof(AuthEntry, user8), 256},
    {offsetof(AuthEntry, username), 32},        {offsetof(AuthEntry, action), 0},
};

namespace {

// Runs one statement and appends its rows to rows: how many, or -1.
int AppendRows(SQLHSTMT stmt, const char *text, std::vector<AuthEntry> *rows) {
  AuthEntry row;
  SQLLEN indicator[kEntryColumnCount];
  // Clears the cursor, bindings and parameters left on the shared statement by Exec or by an
  // earlier call.
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  SQLPrepare(stmt, (SQLCHAR *)text, SQL_NTS);
  std::memset(&row, 0, sizeof row);
  char *base = reinterpret_cast<char *>(&row);
  // Every fetch overwrites the same row buffer, and push_back then copies it into rows.
  for (int c = 0; c < kEntryColumnCount; c++)
    SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1),
               kEntryColumns[c].width ? SQL_C_CHAR : SQL_C_SLONG, base + kEntryColumns[c].offset,
               kEntryColumns[c].width ? kEntryColumns[c].width : 4, &indicator[c]);
  if (!Ok(SQLExecute(stmt))) return -1;
  int read = 0;
  // The loop stops at the first fetch that does not succeed, whether that is SQL_NO_DATA at the
  // end or an error.
  for (; Ok(SQLFetch(stmt)); read++) rows->push_back(row);
  SQLFreeStmt(stmt, SQL_CLOSE);
  return read;
}

}  // namespace

double RawReadEntries(RawConnection &raw, const char *select, int n) {
  auto start = Clock::now();
  std::vector<AuthEntry> rows;
  int read = AppendRows(raw.stmt(), select, &rows);
  double seconds = Seconds(start);
  return read == n ? seconds : -1;
}

double RawListEntries(RawConnection &raw, int n, int block) {
  if (!raw.postgres()) return RawReadEntries(raw, kEntryListSelect, n);
  auto start = Clock::now();
  std::vector<AuthEntry> rows;
  // A cursor declared without WITH HOLD must live inside a transaction, so autocommit is turned
  // off until the end of the call.
  SQLSetConnectAttr(raw.dbc(), SQL_ATTR_AUTOCOMMIT,
                    reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  // SET LOCAL lasts only for this transaction; a value of 1 makes the planner plan for fetching
  // every row.
  bool ok = raw.Exec("SET LOCAL cursor_tuple_fraction TO 1") &&
            raw.Exec(std::string("DECLARE BENCH_LIST NO SCROLL CURSOR FOR ") + kEntryListSelect);
  const std::string fetch = "FETCH FORWARD " + std::to_string(block) + " FROM BENCH_LIST";
  // Fetching continues while a block comes back full. With n=10500 and block=1000, ten fetches
  // return 1000 rows each, the eleventh returns 500, and the loop stops.
  for (int read = block; ok && read == block;) {
    read = AppendRows(raw.stmt(), fetch.c_str(), &rows);
    ok = read >= 0;
  }
  // The cursor is closed even after a failed fetch, and ok requires both the fetches and the close
  // to have succeeded.
  ok = raw.Exec("CLOSE BENCH_LIST") && ok;
  // The rollback ends the read-only transaction and discards the SET LOCAL; restoring autocommit
  // lets later Exec calls commit on their own again.
  SQLEndTran(SQL_HANDLE_DBC, raw.dbc(), SQL_ROLLBACK);
  SQLSetConnectAttr(raw.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                    0);
  double seconds = Seconds(start);
  return ok && static_cast<int>(rows.size()) == n ? seconds : -1;
}

}  // namespace orvixbench
