// bench_entry_add: entries added per second over the wire (message 8000 to
// the real server, one connection per request as the protocol has it)
// next to the store's own add in process, each side into a database of
// its own. Both sides do the same work for an entry: the look-up that
// makes its reference unique, its row and its first history row in one
// transaction with one commit, the same assignedTo (the state's recipient)
// and the same durability, since both use one connection string. The adds
// are cut into rounds that alternate which side goes first; the ratio wire
// rate / store rate of each round is kept and their median printed. The
// goal is a ratio of 0.8 or more. Also printed: the store's add without
// the history row, the time per add of each side and their difference
// (what the request over the wire costs beyond the add), and the floor of
// a logged-on request (a hole, refused at once).
//
// Setups, each measured in its own databases:
//   SQLite, durable      the driver's defaults, as a server configured with
//                        "Driver=SQLite3;Database=..." runs: a commit waits
//                        for the disk (the journal and the database synced);
//   SQLite, no sync      SyncPragma=OFF on both sides: a commit stays in
//                        the page cache and is lost with the machine. No
//                        client of a server gets that; it shows what the
//                        request itself costs next to an add that no longer
//                        waits for the disk. The goal is not applied to it;
//   PostgreSQL           (ORVIX_TEST_PG set) the cluster's defaults: a
//                        commit waits for its WAL flush.
// The durability settings in force are read back and printed.
//
//   bench_entry_add [N ...]      default: 1400 for the durable setups,
//                                3000 for SQLite without sync
//
// The server runs without a forms engine (mail off) and with the login
// server stand-in's demo users; loopback only. Test code used: the shared
// helpers (server process, framing client) and the login-server stand-in.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "bench/common/bench_odbc.h"
#include "bench/common/bench_timing.h"
#include "common/logline.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "tests/support/authclient.h"
#include "tests/support/entry_image.h"
#include "tests/support/login_standin.h"
#include "tests/support/model_routes.h"
#include "tests/support/rules_file_image.h"
#include "tests/support/serverprocess.h"

namespace {

using orvixbench::Clock;
using orvixbench::Median;
using orvixbench::Seconds;

constexpr int kRounds = 7;
constexpr int kEntrySize = 4700;

// The rules file: one route "Bench" whose one state is alice's.
std::string BenchRules() { return orvixtest::RulesFileImage({{"Bench", {{"alice", {}}}}}); }

// The entry image of the i-th add.
std::string EntryImage(const std::string &prefix, int i) {
  orvixtest::EntryFields f;
  f.routeName = "Bench";
  f.reference = prefix + std::to_string(i);
  f.archTable = "DOCS";
  f.docRef = "document " + std::to_string(i);
  f.other = "other data of entry " + std::to_string(i) + ", some words to carry";
  f.comment = "comment " + std::to_string(i);
  f.user[0] = std::to_string(i) + ".00";
  f.username = "bob";
  return orvixtest::EntryImage(f);
}

struct Setup {
  const char *dialect;  // "SQLite" or "PostgreSQL"
  const char *label;
  bool durable;  // false: commits are not synced, and the goal is not applied
  int defaultCount;
};

const Setup kSetups[] = {
    {"SQLite", "durable", true, 1400},
    {"SQLite", "no sync", false, 3000},
    {"PostgreSQL", "durable", true, 1400},
};

// A fresh database of the setup, named for its side; each is dropped before
// the next setup or count makes its own.
orvixbench::BenchDatabase NewDatabase(const Setup &setup, const std::string &name) {
  return orvixbench::NewBenchDatabase(setup.dialect, name, 0, setup.durable);
}

// The wire side: the server with its own database, alice logged on.
class WireSide {
 public:
  explicit WireSide(const orvixbench::BenchDatabase &db) {
    loginPort_ = login_.Start();
    if (loginPort_ == 0) return;
    orvixtest::WriteWholeFile(server_.Home() + "authrules.dat", BenchRules());
    server_.SetIni(orvixtest::LoginServerIni(loginPort_, db.connection));
    if (!server_.Start(ORVIX_SERVER_BIN, 60000)) return;
    logonId_ = orvixtest::LogOnOverWire(server_.Port(), "alice", "alice123");
  }
  ~WireSide() {
    server_.Stop();
    login_.Stop();
  }
  bool ready() const { return logonId_ != 0; }

  // n requests of a hole (8003), which the server refuses right after the
  // logon check: the floor of a logged-on request over the wire. Seconds,
  // or -1.
  double Floor(int n) {
    auto start = Clock::now();
    for (int i = 0; i < n; i++) {
      orvixtest::AuthClient c;
      orvixtest::ReplyHeader check{0, 0}, reply{0, 0};
      if (!c.Connect(server_.Port()) || !c.SendRequest(logonId_, 8003, 0) ||
          !c.ReadHeader(&check) || !c.ReadHeader(&reply) || reply.code != 3)
        return -1;
    }
    return Seconds(start);
  }

  // Adds entries [from, to) with 8000: seconds, or -1.
  double Add(int from, int to) {
    auto start = Clock::now();
    for (int i = from; i < to; i++) {
      orvixtest::AuthClient c;
      orvixtest::ReplyHeader check{0, 0}, reply{0, 0};
      if (!c.Connect(server_.Port()) || !c.SendRequest(logonId_, 8000, kEntrySize) ||
          !c.SendText(EntryImage("WIRE", i)) || !c.ReadHeader(&check) || !c.ReadHeader(&reply) ||
          reply.code != 2)
        return -1;
      std::string reference(reply.length, '\0');
      if (!c.ReadBytes(&reference[0], reference.size())) return -1;
    }
    return Seconds(start);
  }

 private:
  orvixtest::LoginStandin login_;
  uint16_t loginPort_ = 0;
  orvixtest::ServerProcess server_;
  uint32_t logonId_ = 0;
};

// The first column of the first row of a query on the store's connection,
// or "?".
std::string QueryText(const char *query) {
  SQLHSTMT stmt = ODBCStatement();
  char value[64] = "?";
  SQLLEN indicator = 0;
  if (stmt != SQL_NULL_HSTMT && SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)query, SQL_NTS)) &&
      SQL_SUCCEEDED(SQLFetch(stmt)) &&
      !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator)))
    std::strcpy(value, "?");
  if (stmt != SQL_NULL_HSTMT) SQLFreeStmt(stmt, SQL_CLOSE);
  return value;
}

// The durability settings the store's connection (and so the server's,
// which has the same connection string) runs with.
std::string DurabilityText(const Setup &setup) {
  if (std::strcmp(setup.dialect, "SQLite") == 0)
    return "journal_mode=" + QueryText("PRAGMA journal_mode") +
           " synchronous=" + QueryText("PRAGMA synchronous");
  return "fsync=" + QueryText("SHOW fsync") +
         " synchronous_commit=" + QueryText("SHOW synchronous_commit");
}

// The store side, in process: what an add stores, as one transaction.
double StoreAdd(int from, int to, bool withHistory) {
  auto start = Clock::now();
  for (int i = from; i < to; i++) {
    std::string image = EntryImage("STORE", i);
    AuthEntry e;
    DecodeAuthEntry(reinterpret_cast<const unsigned char *>(image.data()), &e);
    if (!withHistory) {
      if (ODBCAddNewAuthEntry(&e) != 0) return -1;
      continue;
    }
    if (ODBCBeginTransaction() != 0) return -1;
    int r = ODBCAddNewAuthEntry(&e);
    if (r == 0) r = ODBCAddAuthHistory(&e);
    if (ODBCEndTransaction(r == 0) != 0 || r != 0) return -1;
  }
  return Seconds(start);
}

struct Figures {
  bool ok = false;
  std::string durability;
  double floor = 0;                            // seconds per refused request
  double wire = 0, store = 0, storeAlone = 0;  // seconds over all rounds
  double ratio = 0;                            // median of wire rate / store rate
};

Figures Compare(const Setup &setup, int n) {
  Figures f;
  orvixbench::BenchDatabase wireDb = NewDatabase(setup, "wire");
  orvixbench::BenchDatabase storeDb = NewDatabase(setup, "store");
  orvixbench::BenchDatabase aloneDb = NewDatabase(setup, "alone");
  // The store side fills assignedTo as the server does: the recipient of
  // the entry's state in BenchRules, here put straight into the route list.
  FreeRouteList();
  orvixtest::AddModelRoute("Bench", {"alice"});
  {
    WireSide wire(wireDb);
    ODBCSetConnectionTexts(storeDb.connection.c_str(), nullptr, nullptr);
    bool storeReady = ODBCStartDatabase() >= 0 && ODBCCompleteSchema() >= 0;
    if (storeReady) f.durability = DurabilityText(setup);
    std::vector<double> ratios;
    bool ok = wire.ready() && storeReady;
    constexpr int kFloorRequests = 1000;
    if (ok) f.floor = wire.Floor(kFloorRequests) / kFloorRequests;
    ok = ok && f.floor > 0;
    for (int r = 0; r < kRounds && ok; r++) {
      int from = static_cast<int>(static_cast<long long>(n) * r / kRounds);
      int to = static_cast<int>(static_cast<long long>(n) * (r + 1) / kRounds);
      double w = 0, s = 0;
      if (r % 2 == 0) {
        w = wire.Add(from, to);
        s = StoreAdd(from, to, true);
      } else {
        s = StoreAdd(from, to, true);
        w = wire.Add(from, to);
      }
      ok = w > 0 && s > 0;
      f.wire += w;
      f.store += s;
      if (ok) ratios.push_back(s / w);
    }
    ODBCCloseConnection();
    // The store's add alone, for comparison, on a database of its own.
    ODBCSetConnectionTexts(aloneDb.connection.c_str(), nullptr, nullptr);
    if (ok && ODBCStartDatabase() >= 0 && ODBCCompleteSchema() >= 0) {
      f.storeAlone = StoreAdd(0, n, false);
      ok = f.storeAlone > 0;
    }
    ODBCCloseConnection();
    f.ok = ok;
    f.ratio = Median(ratios);
  }
  FreeRouteList();
  orvixbench::DropBenchDatabase(wireDb);
  orvixbench::DropBenchDatabase(storeDb);
  orvixbench::DropBenchDatabase(aloneDb);
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; i++) counts.push_back(std::atoi(argv[i]));
  const char *pg = std::getenv("ORVIX_TEST_PG");
  bool withPostgres = pg != nullptr && pg[0] != '\0';
  if (!withPostgres) std::printf("ORVIX_TEST_PG not set: PostgreSQL skipped\n");
  FILE *devnull = std::fopen("/dev/null", "w");
  SetLogStream(devnull);
  std::printf(
      "%d rounds per N, alternating wire and store; ratio = wire rate / store rate, "
      "median of the rounds (goal: 0.8 or more, with durable commits)\n",
      kRounds);
  int failures = 0;
  for (const Setup &setup : kSetups) {
    if (std::strcmp(setup.dialect, "PostgreSQL") == 0 && !withPostgres) continue;
    std::vector<int> setupCounts = counts;
    if (setupCounts.empty()) setupCounts.push_back(setup.defaultCount);
    for (int n : setupCounts) {
      Figures f = Compare(setup, n);
      if (!f.ok) {
        std::printf("%-10s %-8s n=%-6d FAILED\n", setup.dialect, setup.label, n);
        failures++;
        continue;
      }
      const char *verdict = !setup.durable   ? "(commits not synced: no goal)"
                            : f.ratio >= 0.8 ? "goal met"
                                             : "goal missed";
      std::printf(
          "%-10s %-8s n=%-6d %s\n"
          "    wire %7.0f/s  store %7.0f/s (add alone %7.0f/s)  median ratio %.2f %s\n"
          "    per add: wire %.0f us, store %.0f us, difference %.0f us; floor of a request %.0f "
          "us\n",
          setup.dialect, setup.label, n, f.durability.c_str(), n / f.wire, n / f.store,
          n / f.storeAlone, f.ratio, verdict, f.wire / n * 1e6, f.store / n * 1e6,
          (f.wire - f.store) / n * 1e6, f.floor * 1e6);
      std::fflush(stdout);
    }
  }
  SetLogStream(nullptr);
  std::fclose(devnull);
  return failures == 0 ? 0 : 1;
}
