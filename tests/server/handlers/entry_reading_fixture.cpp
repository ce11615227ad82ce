#include "tests/server/handlers/entry_reading_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "server/model/authentry.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "tests/support/store_db.h"

namespace {

// Rules file records, typed from the layout: the header (version 3, route
// count); a route of 296 bytes (name@0[32], link@32, stateCount@36,
// UDN1..UDN8@40+32(n-1)[32]); a state of 136 (username@0[128], link@128,
// actionCount@132).
std::string Word(uint32_t v) { return orvixtest::U32Bytes(v); }
// Zero-filled 296-byte route record. The link word at 32 stays zero, and each user-data name goes
// in by its 1-based number.
std::string Route(const std::string &name, uint32_t states,
                  const std::map<int, std::string> &names) {
  std::string r(296, '\0');
  r.replace(0, name.size(), name);
  r.replace(36, 4, Word(states));
  for (const auto &n : names)
    r.replace(40 + 32 * static_cast<size_t>(n.first - 1), n.second.size(), n.second);
  return r;
}
// Zero-filled 136-byte state holding only the username, so its link and action count read as zero.
std::string State(const std::string &user) {
  std::string s(136, '\0');
  s.replace(0, user.size(), user);
  return s;
}

// Shared defaults for a Purchase entry last touched by alice with action 6; callers override only
// what a case needs.
TestEntry Plain(const std::string &reference, uint32_t state, uint32_t time) {
  TestEntry e;
  e.routeName = "Purchase";
  e.routeVersion = 1;
  e.stateNumber = state;
  e.reference = reference;
  e.entryTime = time;
  e.username = "alice";
  e.action = 6;
  return e;
}

}  // namespace

::testing::AssertionResult SameBytes(const std::string &actual, const std::string &expected) {
  // Scans to the first mismatch. When one string is a prefix of the other, the offset equals the
  // shorter length and the absent byte is reported as 0.
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) at++;
  char detail[160];
  std::snprintf(detail, sizeof detail,
                "%zu bytes, expected %zu; first difference at offset %zu (got 0x%02X, expected "
                "0x%02X)",
                actual.size(), expected.size(), at,
                at < actual.size() ? static_cast<unsigned char>(actual[at]) : 0u,
                at < expected.size() ? static_cast<unsigned char>(expected[at]) : 0u);
  return ::testing::AssertionFailure() << detail;
}

void EntryReadingServer::SetUp() {
  StoreTest::SetUp();
  // A dialect that is unavailable skips the test, or the base setup failed; either way nothing
  // else is started.
  if (IsSkipped() || HasFatalFailure()) return;
  loginPort_ = standin_.Start();
  ASSERT_NE(loginPort_, 0);
  StartStore();

  // PO-100 fills every optional field, so its image and packed record carry text in each of them.
  TestEntry full = Plain("PO-100", 1, 1700000100);
  full.status = 0x10000;
  full.numRemindersSent = 2;
  full.archTable = "DOCS";
  full.archField = "ID";
  full.archValue = "100";
  full.docRef = "Invoice 100 from Acme";
  full.other = "other data of PO-100";
  full.changeNeeded = 1;
  full.comment = "first";
  full.user[0] = "4711";
  full.user[2] = "Acme Ltd";
  full.user[7] = "last";
  // 4096 + 1 is state 1 with the 4096 bit, which the list test strips with & 4095.
  TestEntry queried = Plain("PO-500", 4096 + 1, 1700000500);
  queried.action = 3;
  TestEntry done = Plain("PO-400", 1024, 1700000400);
  done.action = 1;
  // Insertion order matters: lists come back in the order the rows were stored.
  const TestEntry all[] = {
      full,    Plain("PO-200", 2, 1700000200), Plain("PO-300", 3, 1700000300),      done,
      queried, Plain("PO-600", 4, 1700000600), Plain(longReference_, 3, 1700000700)};
  for (const TestEntry &e : all) {
    AuthEntry a = ToAuthEntry(e);
    ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &a), 0) << Log();
    entries_[e.reference] = e;
  }
  // Times go in out of order (3000, 1000, 2000), so tests can tell stored order from time order;
  // action = time/1000 gives 3, 1, 2.
  for (uint32_t time : {3000u, 1000u, 2000u}) {
    TestEntry h = full;
    h.entryTime = time;
    h.comment = "at " + std::to_string(time);
    h.action = time / 1000;
    AuthEntry a = ToAuthEntry(h);
    ASSERT_EQ(ODBCAddAuthHistory(&a), 0) << Log();
    history_["PO-100"].push_back(h);
  }
  TestEntry longHistory = entries_[longReference_];
  longHistory.entryTime = 4000;
  AuthEntry a = ToAuthEntry(longHistory);
  ASSERT_EQ(ODBCAddAuthHistory(&a), 0) << Log();
  history_[longReference_].push_back(longHistory);
  // Without this row carol, at level 0, would not see state 2, whose user is \Buyers.
  ASSERT_TRUE(db().Exec("INSERT INTO AUTHGROUPS(groupName, userName) VALUES('Buyers', 'carol')"))
      << db().lastError();
  // The test's own store connection is not needed while the server runs.
  ODBCFreeHandles();

  // Header words: version 3, then a route count of 2, matching the two Route calls below.
  std::string rules = Word(3) + Word(2);
  rules += Route("Purchase", 4, {});
  // States are numbered by position: bob 1, \Buyers 2, carol 3, alice 4.
  for (const char *user : {"bob", "\\Buyers", "carol", "alice"}) rules += State(user);
  rules += Route("Default", 1, {{1, "Cost centre"}, {3, "Supplier"}});
  rules += State("admin");
  orvixtest::WriteWholeFile(server_.Home() + "authrules.dat", rules);
}

// The server is stopped only if a test started it, so tests that fail or skip before StartServer
// still tear down.
void EntryReadingServer::TearDown() {
  // A clean exit also means no sanitizer report in the sanitizer build.
  if (server_.Running()) {
    EXPECT_EQ(server_.Stop(), 0) << server_.Stderr().substr(0, 4000);
  }
  standin_.Stop();
  StoreTest::TearDown();
}

void EntryReadingServer::StartServer(const std::string &moreIni) {
  // Extra lines follow the login and database lines; the default adds default_route=Default.
  server_.SetIni(orvixtest::LoginServerIni(loginPort_, db().connectionString()) + moreIni);
  server_.SetExtraArgs({FORMSENGINE_STANDIN_BIN});
  server_.SetEnv("FORMSENGINE_CONTROL", server_.Home() + "engine-control.txt");
  server_.SetEnv("FORMSENGINE_RECORD_DIR", EngineRecordDir());
  // psqlODBC loses a small block on every statement that fails with bound
  // parameters (plain ODBC does the same); in the sanitizer build the
  // server's leak check exempts the driver's own allocations, as the test
  // programs do.
  const std::string suppressions = server_.Home() + "lsan-suppressions.txt";
  orvixtest::WriteWholeFile(suppressions, "leak:psqlodbca.so\nleak:psqlodbcw.so\n");
  const char *lsan = std::getenv("LSAN_OPTIONS");
  // Any LSAN_OPTIONS already set are kept and joined with ':'; when unset or empty, only the
  // suppressions entry is passed.
  server_.SetEnv("LSAN_OPTIONS",
                 std::string(lsan != nullptr && *lsan ? std::string(lsan) + ":" : "") +
                     "suppressions=" + suppressions);
  ASSERT_TRUE(server_.Start(ORVIX_SERVER_BIN)) << Output();
}

void EntryReadingServer::SetEngineControl(const std::string &text) {
  orvixtest::WriteWholeFile(server_.Home() + "engine-control.txt", text);
}

uint32_t EntryReadingServer::Logon(const std::string &user) {
  return orvixtest::LogOnOverWire(server_.Port(), user, user + "123");
}

// A failed logon is cached as 0 too, so that user is not retried; the EXPECT_NE reports it once.
uint32_t EntryReadingServer::Id(const std::string &user) {
  auto it = ids_.find(user);
  if (it != ids_.end()) return it->second;
  uint32_t id = Logon(user);
  EXPECT_NE(id, 0u) << user << " could not log on";
  ids_[user] = id;
  return id;
}

std::string EntryReadingServer::Ask(const std::string &user, uint32_t id, uint32_t length,
                                    const std::string &items) {
  return orvixtest::RoundTrip(server_.Port(), Id(user), id, length, items);
}

// *ok starts false, so every early return means the reply did not parse.
std::vector<std::string> EntryReadingServer::References(const std::string &reply, bool packed,
                                                        bool *ok) {
  *ok = false;
  std::vector<std::string> refs;
  // Reads a little-endian word: bytes 01 00 00 00 give 1.
  auto word = [&reply](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(reply[at + i]);
    return v;
  };
  // The reply must open with the logon check, then a header with code 2; word 12 is the record
  // count.
  if (reply.size() < 16 || reply.compare(0, 8, Ok()) != 0 || word(8) != 2) return refs;
  uint32_t n = word(12);
  if (!packed) {
    // Unpacked replies are exactly n fixed 4700-byte images. Each reference sits at offset 40, at
    // most 32 bytes, and ends at its first NUL.
    if (reply.size() != 16 + size_t(n) * 4700) return refs;
    for (uint32_t i = 0; i < n; i++) {
      const char *field = reply.data() + 16 + size_t(i) * 4700 + 40;
      refs.emplace_back(field, strnlen(field, 32));
    }
    *ok = true;
    return refs;
  }
  // An empty packed list is the 16 header bytes alone.
  if (n == 0) {
    *ok = reply.size() == 16;
    return refs;
  }
  // Packed lists need a zero word, then a byte count that covers exactly the rest of the reply.
  if (reply.size() < 24 || word(16) != 0 || reply.size() != 24 + size_t(word(20))) return refs;
  // Walk the packed records: routeName, two words, then the reference.
  size_t at = 24;
  for (uint32_t i = 0; i < n; i++) {
    auto text = [&reply, &at]() {
      // A string with no NUL before the end pushes at past the reply, so the check after the
      // record fails.
      size_t end = at < reply.size() ? reply.find('\0', at) : std::string::npos;
      if (end == std::string::npos) {
        at = reply.size() + 1;  // cut short
        return std::string();
      }
      std::string t = reply.substr(at, end - at);
      at = end + 1;
      return t;
    };
    // Skips the route name and two words, keeps the reference, then skips the remaining strings
    // and words of the record.
    text();
    at += 8;
    refs.push_back(text());
    at += 12;
    for (int k = 0; k < 5; k++) text();
    at += 4;
    for (int k = 0; k < 10; k++) text();
    at += 4;
    // Stops as soon as a record runs past the reply.
    if (at > reply.size()) return refs;
  }
  *ok = at == reply.size();
  return refs;
}
