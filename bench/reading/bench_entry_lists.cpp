// The lists as a client sees them: the time from sending 8001 (4700-byte
// images) or 8038 (packed records) to the last byte of the reply, and the
// same for 8010 (the history rows of a time range, as images), next to the
// same rows read straight through ODBC in the same run, on SQLite and (with
// ORVIX_TEST_PG) PostgreSQL. The rounds alternate which side goes first;
// the medians are printed with the ratio raw / list of each round's median,
// how the time grows from the smallest to the largest N, and the server's
// peak memory (VmHWM) at each N, before the first list and after the last.
//
//   bench_entry_lists [N ...] [--history N ...]
//
// N: current entries (default 10000 100000); after --history: history rows
// for 8010 (default 100000 300000; --history alone measures no current
// lists).
//
// The real server program runs against the login-server stand-in and a
// fresh database per N, filled beforehand in one statement; the client is
// the administrator, who sees every entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "bench/common/bench_odbc.h"
#include "bench/common/bench_timing.h"
#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"

namespace {

using orvixbench::Clock;
using orvixbench::Median;
using orvixbench::RawConnection;
using orvixbench::Seconds;

constexpr int kRounds = 7;

// n current entries, or with history n history rows (three to an entry,
// all in the range 8010 asks for), in one statement, with texts of the
// sizes a working installation has (a few hundred characters of other
// data).
bool Fill(RawConnection &raw, int n, bool history) {
  const std::string other(300, 'o');
  const std::string entry = history ? "(i / 3)" : "i";
  return raw.Exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
      std::to_string(n) + ") INSERT INTO " + (history ? "AUTHHIST" : "QUORV") +
      "(routeName, routeVersion, stateNumber, reference, entryTime, status, "
      "numRemindersSent, archTable, archField, archValue, docRef, other, changeNeeded, comment, "
      "user1, user2, user3, user4, user5, user6, user7, user8, username, action, assignedTo) "
      "SELECT 'Invoices', 1, " +
      (history ? "1 + i % 3" : "1") + ", 'INV' || " + entry +
      ", 1700000000 + i, 0, 0, 'DOCS', 'ID', 'V' || i, 'Invoice ' || " + entry +
      " || ' from a supplier', '" + other +
      "', 0, 'checked by accounts', 'CC' || i, 'North', '', '', '', '', '', '', 'alice', 6, "
      "'bob' FROM k");
}

// One list request as a client makes it, to the last byte of the reply:
// seconds, or -1 when the reply is not {2, n} with its bytes whole. 8010
// asks for every time a table can hold.
double ClientList(int port, uint32_t logonId, uint32_t id, int n, uint64_t *bytes) {
  auto start = Clock::now();
  orvixtest::AuthClient client;
  if (!client.Connect(port, 120000) || !client.SendRequest(logonId, id, 4700)) return -1;
  if (id == 8010 && (!client.SendU32(0) || !client.SendU32(2147483647))) return -1;
  orvixtest::ReplyHeader check{}, reply{};
  if (!client.ReadHeader(&check) || !client.ReadHeader(&reply) || check.code != 2 ||
      reply.code != 2 || reply.length != static_cast<uint32_t>(n))
    return -1;
  uint64_t expected = static_cast<uint64_t>(n) * 4700;
  if (id == 8038) {
    uint32_t zero = 1, length = 0;
    if (!client.ReadU32(&zero) || !client.ReadU32(&length) || zero != 0) return -1;
    expected = length;
  }
  std::vector<char> buffer(1 << 20);
  uint64_t left = expected;
  while (left > 0) {
    size_t chunk = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    if (!client.ReadBytes(buffer.data(), chunk)) return -1;
    left -= chunk;
  }
  if (!client.PeerClosed()) return -1;
  *bytes = expected;
  return Seconds(start);
}

// VmHWM of a process in kB, 0 when it cannot be read.
long PeakKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return 0;
}

uint32_t LogonAdmin(int port) { return orvixtest::LogOnOverWire(port, "admin", "admin123"); }

// One request's figures at one N.
struct ListFigures {
  uint32_t id = 0;
  const char *name = "";
  double time = 0;   // median seconds
  double ratio = 0;  // median of raw / list per round
  uint64_t bytes = 0;
};

struct Figures {
  bool ok = false;
  std::vector<ListFigures> lists;
  double raw = 0;  // median seconds
  long baselineKb = 0, peakKb = 0;
  double PerRow(int n) const { return (peakKb - baselineKb) * 1024.0 / n; }
};

// The current lists (8001 and 8038 against the raw read of QUORV), or with
// history the range (8010 against the raw read of AUTHHIST). Each request
// of a round is paired with a raw read of its own, the two in turn first.
Figures Measure(const std::string &connection, uint16_t loginPort, int n, bool history) {
  Figures f;
  orvixtest::ServerProcess server;
  server.SetIni(orvixtest::LoginServerIni(loginPort, connection));
  if (!server.Start(ORVIX_SERVER_BIN, 60000)) {
    std::fprintf(stderr, "the server did not start:\n%s\n", server.Stderr().c_str());
    return f;
  }
  RawConnection raw(connection);
  if (!raw.connected() || !Fill(raw, n, history)) {
    std::fprintf(stderr, "the database could not be filled\n");
    return f;
  }
  uint32_t logonId = LogonAdmin(server.Port());
  if (logonId == 0) return f;
  if (history)
    f.lists = {{8010, "8010 range"}};
  else
    f.lists = {{8001, "8001 list"}, {8038, "8038 packed"}};
  const char *rawSelect = history ? orvixbench::kHistoryRangeSelect : orvixbench::kEntryListSelect;
  f.baselineKb = PeakKilobytes(server.Pid());
  std::vector<std::vector<double>> times(f.lists.size()), ratios(f.lists.size());
  std::vector<double> raws;
  for (int r = 0; r < kRounds; r++) {
    for (size_t i = 0; i < f.lists.size(); i++) {
      ListFigures &list = f.lists[i];
      double l = 0, w = 0;
      if (r % 2 == 0) {
        l = ClientList(server.Port(), logonId, list.id, n, &list.bytes);
        w = orvixbench::RawReadEntries(raw, rawSelect, n);
      } else {
        w = orvixbench::RawReadEntries(raw, rawSelect, n);
        l = ClientList(server.Port(), logonId, list.id, n, &list.bytes);
      }
      if (l <= 0 || w <= 0) {
        std::fprintf(stderr, "round %d failed (%s %.3f, raw %.3f)\n", r, list.name, l, w);
        return f;
      }
      times[i].push_back(l);
      ratios[i].push_back(w / l);
      raws.push_back(w);
    }
  }
  f.peakKb = PeakKilobytes(server.Pid());
  for (size_t i = 0; i < f.lists.size(); i++) {
    f.lists[i].time = Median(times[i]);
    f.lists[i].ratio = Median(ratios[i]);
  }
  f.raw = Median(raws);
  f.ok = server.Stop() == 0;
  return f;
}

// The current lists or the history range at each N on one system; the
// memory per row at the largest N (0 when it failed).
double MeasureAll(const std::string &dialect, const std::vector<int> &counts, bool history,
                  uint16_t loginPort, int *serial, int *failures) {
  const char *label = dialect.c_str();
  Figures first, last;
  double perRow = 0;
  for (size_t k = 0; k < counts.size(); k++) {
    int n = counts[k];
    orvixbench::BenchDatabase db =
        orvixbench::NewBenchDatabase(dialect, history ? "history" : "lists", (*serial)++);
    Figures f = Measure(db.connection, loginPort, n, history);
    orvixbench::DropBenchDatabase(db);
    if (!f.ok) {
      std::printf("%-10s n=%-7d %s FAILED\n", label, n, history ? "8010" : "lists");
      (*failures)++;
      perRow = 0;
      continue;
    }
    std::printf("%-10s n=%-7d %sraw read %7.3f s\n", label, n, history ? "history " : "", f.raw);
    for (const ListFigures &list : f.lists)
      std::printf("%-10s n=%-7d %-11s %7.3f s  %7.1f MB  ratio %.2f\n", label, n, list.name,
                  list.time, list.bytes / 1e6, list.ratio);
    std::printf(
        "%-10s n=%-7d server peak memory %7.1f MB (%.1f MB before the first %s; %.0f bytes per "
        "%s)\n",
        label, n, f.peakKb / 1024.0, f.baselineKb / 1024.0, history ? "range" : "list", f.PerRow(n),
        history ? "history row" : "entry");
    std::fflush(stdout);
    if (k == 0) first = f;
    last = f;
    perRow = f.PerRow(n);
  }
  if (counts.size() > 1 && first.ok && last.ok) {
    double linear = static_cast<double>(counts.back()) / counts.front();
    std::printf("%-10s time ratio %d -> %d:", label, counts.front(), counts.back());
    for (size_t i = 0; i < last.lists.size(); i++)
      std::printf(" %u %.1f,", last.lists[i].id, last.lists[i].time / first.lists[i].time);
    // The goal: at most a fifth above linear.
    std::printf(" raw %.1f (goal: %.1f or less; linear %.1f)\n", last.raw / first.raw, linear * 1.2,
                linear);
  }
  return perRow;
}

}  // namespace

int main(int argc, char **argv) {
  // The entry counts before --history, the history counts after it.
  std::vector<int> counts, historyCounts;
  bool history = false;
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--history")
      history = true;
    else
      (history ? historyCounts : counts).push_back(std::atoi(argv[i]));
  }
  if (counts.empty() && !history) counts = {10000, 100000};
  if (historyCounts.empty()) historyCounts = {100000, 300000};
  std::vector<std::string> dialects = orvixbench::BenchDialects();

  orvixtest::LoginStandin loginServer;
  uint16_t loginPort = loginServer.Start();
  if (loginPort == 0) {
    std::fprintf(stderr, "the login-server stand-in did not start\n");
    return 1;
  }
  std::printf(
      "%d rounds per N, alternating list and raw read; times are medians; ratio = raw time / "
      "list time, median of the rounds (goal: 0.8 or more)\n",
      kRounds);
  int serial = 0;
  int failures = 0;
  std::vector<double> historyPerRow;
  for (const std::string &dialect : dialects) {
    if (!counts.empty()) MeasureAll(dialect, counts, false, loginPort, &serial, &failures);
    historyPerRow.push_back(
        MeasureAll(dialect, historyCounts, true, loginPort, &serial, &failures));
  }
  if (historyPerRow.size() == 2 && historyPerRow[0] > 0 && historyPerRow[1] > 0)
    std::printf(
        "8010 memory per history row at n=%d: %s %.0f bytes, %s %.0f bytes, ratio %.2f (goal: 1.5 "
        "or less)\n",
        historyCounts.back(), dialects[0].c_str(), historyPerRow[0], dialects[1].c_str(),
        historyPerRow[1], historyPerRow[0] / historyPerRow[1]);
  loginServer.Stop();
  return failures == 0 ? 0 : 1;
}
