// The benchmarks' own side of the database: ODBC used straight, without
// the store, to measure the store (or the server) against; a fresh
// database per run on SQLite and, with ORVIX_TEST_PG set, PostgreSQL.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sql.h>

namespace orvixbench {

inline bool Ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// An environment, connection and statement of the benchmark's own, freed in
// the reverse order. On PostgreSQL the client encoding is the store's, so
// that both sides convert the same texts.
class RawConnection {
 public:
  explicit RawConnection(const std::string &connection);
  ~RawConnection();
  RawConnection(const RawConnection &) = delete;
  RawConnection &operator=(const RawConnection &) = delete;

  bool connected() const { return connected_; }
  bool postgres() const { return postgres_; }
  SQLHDBC dbc() const { return dbc_; }
  SQLHSTMT stmt() const { return stmt_; }
  // One statement without parameters; no rows expected counts as done.
  bool Exec(const std::string &sql);

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
  bool postgres_ = false;
};

// A fresh database: a new SQLite file in a folder of its own, or a new
// PostgreSQL schema.
struct BenchDatabase {
  std::string connection;
  std::string adminConnection;  // PostgreSQL: where the schema is dropped
  std::string dropSchema;
  std::string folder;
};

// dialect is "SQLite" or "PostgreSQL"; name tells the benchmark's files and
// schemas from another's, serial one database of a run from the next.
// SQLite commits skip the disk sync (SyncPragma=OFF) unless synced is set,
// which keeps the driver's durable default.
BenchDatabase NewBenchDatabase(const std::string &dialect, const std::string &name, int serial,
                               bool synced = false);
void DropBenchDatabase(const BenchDatabase &db);

// "SQLite", and "PostgreSQL" when ORVIX_TEST_PG is set (a line says it is
// skipped otherwise).
std::vector<std::string> BenchDialects();
// The entry counts of the command line, or the defaults 10000 and 100000.
std::vector<int> BenchCounts(int argc, char **argv);

// The store's list of current entries, its history rows of every time a
// table can hold, and where each of their columns goes in an AuthEntry
// (width 0: an integer).
extern const char kEntryListSelect[];
extern const char kHistoryRangeSelect[];
struct EntryColumn {
  size_t offset;
  int width;
};
constexpr int kEntryColumnCount = 24;
extern const EntryColumn kEntryColumns[kEntryColumnCount];

// Every row of one of those selects read into AuthEntry rows on the raw
// statement, all kept: seconds, or -1 when not n came.
double RawReadEntries(RawConnection &raw, const char *select, int n);
// The current entries with the statements the store lists them with, all
// kept: on PostgreSQL a cursor of the server's in a transaction, read
// block rows per FETCH; elsewhere the list select.
double RawListEntries(RawConnection &raw, int n, int block);

}  // namespace orvixbench
