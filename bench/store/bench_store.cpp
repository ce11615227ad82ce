// Adds, then lists, N entries through the store and through the same
// statements issued straight to ODBC, on SQLite and (with ORVIX_TEST_PG set)
// PostgreSQL. The adding is cut into rounds that alternate between the two
// sides (each into its own database), and the lists alternate the same way,
// so that a machine that slows down or speeds up part-way weighs on both
// alike. The store lists through its block reader, in blocks of the size
// the requests read, and the raw side issues the store's statements for
// it (on PostgreSQL a cursor read a block per FETCH); both sides keep
// every row. The ratio of each round is kept and their median printed,
// with entries per second over the whole run and how the store's time
// grows from the smallest to the largest N.
//
//   bench_store [N ...]        default: 10000 100000
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "bench/common/bench_odbc.h"
#include "bench/common/bench_timing.h"
#include "common/logline.h"
#include "server/entries/entry_reads.h"
#include "server/model/authentry.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"

namespace {

using orvixbench::Clock;
using orvixbench::kEntryColumns;
using orvixbench::Median;
using orvixbench::Ok;
using orvixbench::RawConnection;
using orvixbench::Seconds;

void Fill(AuthEntry *e, int i) {
  std::memset(e, 0, sizeof *e);
  std::snprintf(e->routeName, sizeof e->routeName, "Invoices");
  e->routeVersion = 1;
  e->stateNumber = 1;
  std::snprintf(e->reference, sizeof e->reference, "BENCH%d", i);
  std::snprintf(e->archTable, sizeof e->archTable, "DOCS");
  std::snprintf(e->docRef, sizeof e->docRef, "document %d", i);
  std::snprintf(e->other, sizeof e->other, "other data of entry %d, some words to carry", i);
  std::snprintf(e->comment, sizeof e->comment, "comment %d", i);
  std::snprintf(e->user1, sizeof e->user1, "%d.00", i);
  std::snprintf(e->username, sizeof e->username, "bob");
}

// The store's statements without the store: one environment, connection
// and statement, prepare-bind-execute per statement as the store does.
const char kFind[] =
    "SELECT routeName, routeVersion, stateNumber, reference, entryTime, \t\tstatus, "
    "numRemindersSent, archTable, "
    "archField, archValue, docRef, other, \t\tchangeNeeded, comment, user1, user2, user3, user4, "
    "user5, user6, "
    "user7, \t\tuser8, username, action FROM QUORV WHERE reference = ?";
const char kInsert[] =
    "INSERT INTO QUORV (routeName, routeVersion, stateNumber, reference, entryTime, status, "
    "numRemindersSent, "
    "archTable, archField, archValue, docRef, other, changeNeeded, comment, user1, user2, user3, "
    "user4, user5, "
    "user6, user7, user8, username, action, assignedTo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr int kRounds = 7;

// The store's side: its own connection (the store's one), kept open over
// the rounds.
bool StoreOpen(const std::string &connection) {
  ODBCSetConnectionTexts(connection.c_str(), nullptr, nullptr);
  return ODBCStartDatabase() >= 0 && ODBCCompleteSchema() >= 0;
}

// Adds entries [from, to) through the store: seconds, or -1.
double StoreAdd(int from, int to) {
  AuthEntry e;
  auto start = Clock::now();
  for (int i = from; i < to; i++) {
    Fill(&e, i);
    if (ODBCAddNewAuthEntry(&e) != 0) return -1;
  }
  return Seconds(start);
}

// Lists every entry through the store's block reader, as the requests
// read their lists, each block appended to the rows kept as the raw side
// keeps them: seconds, or -1 when not n came.
double StoreList(int n) {
  auto start = Clock::now();
  std::vector<AuthEntry> rows;
  std::vector<AuthEntry> block(kEntryReadBlock);
  EntryCursor cursor;
  if (!ODBCOpenCurrentAuths(&cursor)) return -1;
  for (;;) {
    int read = ODBCFetchEntries(&cursor, block.data(), kEntryReadBlock);
    if (read < 0) return -1;
    if (read == 0) break;
    rows.insert(rows.end(), block.begin(), block.begin() + read);
  }
  ODBCCloseEntries(&cursor);
  double seconds = Seconds(start);
  return !cursor.open && static_cast<int>(rows.size()) == n ? seconds : -1;
}

// The raw side: the schema comes from the store; the measured work is one
// environment, connection and statement of its own, prepare-bind-execute
// per statement as the store does.
class RawSide {
 public:
  explicit RawSide(const std::string &connection) {
    ODBCSetConnectionTexts(connection.c_str(), nullptr, nullptr);
    bool schema = ODBCStartDatabase() >= 0 && ODBCCompleteSchema() >= 0;
    ODBCCloseConnection();
    if (!schema) return;
    // The raw connection takes the store's client encoding itself.
    raw_.reset(new RawConnection(connection));
    ready_ = raw_->connected();
  }
  bool ready() const { return ready_; }

  // Adds entries [from, to): seconds, or -1.
  double Add(int from, int to) {
    SQLHSTMT stmt = raw_->stmt();
    AuthEntry e;
    AuthEntry row;
    SQLLEN ind[26];
    char assignedTo[32] = "";
    auto start = Clock::now();
    for (int i = from; i < to; i++) {
      Fill(&e, i);
      e.entryTime = static_cast<uint32_t>(time(nullptr));
      e.action = 6;
      char *base = reinterpret_cast<char *>(&row);
      SQLFreeStmt(stmt, SQL_UNBIND);
      SQLFreeStmt(stmt, SQL_RESET_PARAMS);
      SQLPrepare(stmt, (SQLCHAR *)kFind, SQL_NTS);
      for (int c = 0; c < 24; c++)
        SQLBindCol(stmt, c + 1, kEntryColumns[c].width ? SQL_C_CHAR : SQL_C_SLONG,
                   base + kEntryColumns[c].offset,
                   kEntryColumns[c].width ? kEntryColumns[c].width : 4, &ind[c]);
      ind[24] = static_cast<SQLLEN>(std::strlen(e.reference));
      SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 31, 0, e.reference, 32,
                       &ind[24]);
      if (!Ok(SQLExecute(stmt))) return -1;
      SQLRETURN r = SQLFetch(stmt);
      SQLFreeStmt(stmt, SQL_CLOSE);
      if (r != SQL_NO_DATA) return -1;

      SQLFreeStmt(stmt, SQL_UNBIND);
      SQLPrepare(stmt, (SQLCHAR *)kInsert, SQL_NTS);
      char *in = reinterpret_cast<char *>(&e);
      for (int c = 0; c < 24; c++) {
        if (kEntryColumns[c].width) {
          ind[c] = static_cast<SQLLEN>(std::strlen(in + kEntryColumns[c].offset));
          SQLBindParameter(stmt, c + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                           kEntryColumns[c].width - 1, 0, in + kEntryColumns[c].offset,
                           kEntryColumns[c].width, &ind[c]);
        } else {
          SQLBindParameter(stmt, c + 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                           in + kEntryColumns[c].offset, 0, nullptr);
        }
      }
      ind[25] = 0;
      SQLBindParameter(stmt, 25, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 31, 0, assignedTo, 32,
                       &ind[25]);
      if (!Ok(SQLExecute(stmt))) return -1;
    }
    return Seconds(start);
  }

  // Lists every entry: seconds, or -1 when not n came.
  double List(int n) { return orvixbench::RawListEntries(*raw_, n, kEntryReadBlock); }

 private:
  std::unique_ptr<RawConnection> raw_;
  bool ready_ = false;
};

struct Figures {
  bool ok = false;
  double storeAdd = 0;  // seconds over all rounds
  double rawAdd = 0;
  double storeList = 0;
  double rawList = 0;
  double addRatio = 0;  // raw time / store time, median of the rounds
  double listRatio = 0;
};

// n entries in kRounds rounds, alternating which side goes first.
Figures Compare(const std::string &storeConnection, const std::string &rawConnection, int n) {
  Figures f;
  RawSide raw(rawConnection);
  if (!raw.ready() || !StoreOpen(storeConnection)) {
    ODBCCloseConnection();
    return f;
  }
  std::vector<double> addRatios;
  std::vector<double> listRatios;
  bool ok = true;
  for (int r = 0; r < kRounds && ok; r++) {
    int from = static_cast<int>(static_cast<long long>(n) * r / kRounds);
    int to = static_cast<int>(static_cast<long long>(n) * (r + 1) / kRounds);
    double s = 0;
    double w = 0;
    if (r % 2 == 0) {
      s = StoreAdd(from, to);
      w = raw.Add(from, to);
    } else {
      w = raw.Add(from, to);
      s = StoreAdd(from, to);
    }
    ok = s > 0 && w > 0;
    f.storeAdd += s;
    f.rawAdd += w;
    if (ok) addRatios.push_back(w / s);
  }
  for (int r = 0; r < kRounds && ok; r++) {
    double s = 0;
    double w = 0;
    if (r % 2 == 0) {
      s = StoreList(n);
      w = raw.List(n);
    } else {
      w = raw.List(n);
      s = StoreList(n);
    }
    ok = s > 0 && w > 0;
    f.storeList += s / kRounds;
    f.rawList += w / kRounds;
    if (ok) listRatios.push_back(w / s);
  }
  ODBCCloseConnection();
  f.ok = ok;
  f.addRatio = Median(addRatios);
  f.listRatio = Median(listRatios);
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> counts = orvixbench::BenchCounts(argc, argv);
  std::vector<std::string> dialects = orvixbench::BenchDialects();
  // Progress lines of the schema set-up are not the benchmark's output.
  FILE *devnull = std::fopen("/dev/null", "w");
  SetLogStream(devnull);

  std::printf(
      "%d rounds per N, alternating store and raw; ratio = raw time / store time, median of the "
      "rounds\n",
      kRounds);
  int serial = 0;
  int failures = 0;
  for (const std::string &dialect : dialects) {
    Figures first;
    Figures last;
    for (size_t k = 0; k < counts.size(); k++) {
      int n = counts[k];
      orvixbench::BenchDatabase ours = orvixbench::NewBenchDatabase(dialect, "store", serial++);
      orvixbench::BenchDatabase raw = orvixbench::NewBenchDatabase(dialect, "store", serial++);
      Figures f = Compare(ours.connection, raw.connection, n);
      orvixbench::DropBenchDatabase(ours);
      orvixbench::DropBenchDatabase(raw);
      if (!f.ok) {
        std::printf("%-10s n=%-7d FAILED\n", dialect.c_str(), n);
        failures++;
        continue;
      }
      std::printf("%-10s n=%-7d add:  store %9.0f/s  raw %9.0f/s  median ratio %.2f\n",
                  dialect.c_str(), n, n / f.storeAdd, n / f.rawAdd, f.addRatio);
      std::printf("%-10s n=%-7d list: store %9.0f/s  raw %9.0f/s  median ratio %.2f\n",
                  dialect.c_str(), n, n / f.storeList, n / f.rawList, f.listRatio);
      std::fflush(stdout);
      if (k == 0) first = f;
      last = f;
    }
    if (counts.size() > 1 && first.ok && last.ok)
      std::printf("%-10s time ratio %d -> %d (store): add %.1f, list %.1f (linear: %.1f)\n",
                  dialect.c_str(), counts.front(), counts.back(), last.storeAdd / first.storeAdd,
                  last.storeList / first.storeList,
                  static_cast<double>(counts.back()) / counts.front());
  }
  SetLogStream(nullptr);
  std::fclose(devnull);
  return failures == 0 ? 0 : 1;
}
