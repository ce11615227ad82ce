// The entry-reading requests end to end: entries put into the database,
// then read over the wire from the real server, reply bytes typed from the
// layouts; who may see what; the limits; failed reads; clients that go
// away in the middle.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/entries/entry_reads.h"
#include "tests/peers/formsengine/records.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/server/handlers/entry_layout.h"
#include "tests/server/handlers/entry_reading_fixture.h"
#include "tests/support/authclient.h"
#include "tests/support/entry_image.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Scrambled(std::string bytes) {
  loginserver::StandinScramble(bytes, 47);
  return bytes;
}

std::string WithOtherEmptied(const TestEntry &e) {
  TestEntry copy = e;
  copy.other.clear();
  return PackedBytes(copy);
}

using Lists = EntryReadingServer;

// The three lists of each user: which entries, in every form.
TEST_P(Lists, EachUserSeesTheEntriesOfTheirStates) {
  StartServer();
  const std::vector<std::string> everyone = {"PO-100", "PO-200", "PO-300",      "PO-400",
                                             "PO-500", "PO-600", longReference_};
  struct Case {
    const char *user;
    std::vector<std::string> visible;
  };
  const Case cases[] = {
      {"admin", everyone},
      // Level 1 and up: their own states and those of users of their company.
      {"alice", {"PO-100", "PO-500", "PO-600"}},
      {"bob", {"PO-100", "PO-500", "PO-600"}},
      // Level 0: their own states and their groups' (Buyers).
      {"carol", {"PO-200", "PO-300", longReference_}},
  };
  for (const Case &c : cases) {
    for (uint32_t id : {8001u, 8038u, 8064u}) {
      bool ok = false;
      std::vector<std::string> refs = References(Ask(c.user, id, 4700), id != 8001, &ok);
      ASSERT_TRUE(ok) << c.user << " " << id;
      std::sort(refs.begin(), refs.end());
      std::vector<std::string> expected = c.visible;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(refs, expected) << c.user << " " << id;
    }
  }
}

// Bob's lists byte for byte, in the order the rows were stored.
TEST_P(Lists, ImagesAndPackedRecordsAsLaidOut) {
  StartServer();
  const TestEntry &a = entries_["PO-100"], &b = entries_["PO-500"], &c = entries_["PO-600"];
  EXPECT_TRUE(SameBytes(Ask("bob", 8001, 4700), Ok() + H(2, 3) + orvixtest::EntryImage(a) +
                                                    orvixtest::EntryImage(b) +
                                                    orvixtest::EntryImage(c)));
  std::string packed = PackedBytes(a) + PackedBytes(b) + PackedBytes(c);
  EXPECT_TRUE(SameBytes(Ask("bob", 8038, 4700),
                        Ok() + H(2, 3) + U(0) + U(uint32_t(packed.size())) + packed));
  std::string noOther = WithOtherEmptied(a) + WithOtherEmptied(b) + WithOtherEmptied(c);
  EXPECT_TRUE(SameBytes(Ask("bob", 8064, 4700),
                        Ok() + H(2, 3) + U(0) + U(uint32_t(noOther.size())) + noOther));
  // The other data only leave out of the reply: the next list has them.
  EXPECT_TRUE(SameBytes(Ask("bob", 8038, 4700),
                        Ok() + H(2, 3) + U(0) + U(uint32_t(packed.size())) + packed));
  EXPECT_TRUE(server_.WaitForOutput(
      "IPGetCompressedCurrentAuths:Time taken to get entries from SQL approx"));
  EXPECT_TRUE(server_.WaitForOutput(
      "IPGetCompressedCurrentAuths:Total time taken to send entries back to client approx"));
}

TEST_P(Lists, ARecordSizeOtherThan4700IsRefused) {
  StartServer();
  for (uint32_t id : {8001u, 8038u, 8064u})
    for (uint32_t size : {0u, 4699u, 4701u})
      EXPECT_EQ(Ask("admin", id, size), Ok() + H(4, -1)) << id << " " << size;
}

TEST_P(Lists, NothingToSeeIsAnEmptyList) {
  ASSERT_TRUE(db().Exec("DELETE FROM QUORV")) << db().lastError();
  StartServer();
  for (uint32_t id : {8001u, 8038u, 8064u}) EXPECT_EQ(Ask("bob", id, 4700), Ok() + H(2, 0)) << id;
}

// More entries than the server reads in one block: every list of a user
// who sees some of them and of the administrator, byte for byte, in the
// order the rows were stored.
TEST_P(Lists, ListsLongerThanOneReadBlock) {
  const int n = kEntryReadBlock + kEntryReadBlock / 4;
  // Route Purchase, states 1 to 4 in turn: bob sees states 1 (his own) and
  // 4 (alice's, of his company).
  ASSERT_TRUE(db().Exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
      std::to_string(n) +
      ") INSERT INTO QUORV(routeName, routeVersion, stateNumber, reference, entryTime, status, "
      "numRemindersSent, archTable, archField, archValue, docRef, other, changeNeeded, comment, "
      "user1, user2, user3, user4, user5, user6, user7, user8, username, action) "
      "SELECT 'Purchase', 1, 1 + i % 4, 'B' || i, 1700001000 + i, 0, 0, 'DOCS', 'ID', 'V' || i, "
      "'Invoice ' || i, 'other data ' || i, 0, 'comment ' || i, 'CC' || i, '', '', '', '', '', "
      "'', 'u8', 'alice', 6 FROM k"))
      << db().lastError();
  std::vector<TestEntry> all;
  for (const char *reference : {"PO-100", "PO-200", "PO-300", "PO-400", "PO-500", "PO-600"})
    all.push_back(entries_[reference]);
  all.push_back(entries_[longReference_]);
  for (int i = 1; i <= n; i++) {
    TestEntry e;
    e.routeName = "Purchase";
    e.stateNumber = 1 + i % 4;
    e.reference = "B" + std::to_string(i);
    e.entryTime = 1700001000u + uint32_t(i);
    e.archTable = "DOCS";
    e.archField = "ID";
    e.archValue = "V" + std::to_string(i);
    e.docRef = "Invoice " + std::to_string(i);
    e.other = "other data " + std::to_string(i);
    e.comment = "comment " + std::to_string(i);
    e.user[0] = "CC" + std::to_string(i);
    e.user[7] = "u8";
    e.username = "alice";
    e.action = 6;
    all.push_back(e);
  }
  StartServer();
  for (const char *user : {"bob", "admin"}) {
    std::string images, packed, noOther;
    int count = 0;
    for (const TestEntry &e : all) {
      // Bob: states 1 and 4, and the queried state 1 (4097) of PO-500.
      int state = e.stateNumber & 4095;
      if (std::string(user) == "bob" && state != 1 && state != 4) continue;
      count++;
      images += orvixtest::EntryImage(e);
      packed += PackedBytes(e);
      noOther += WithOtherEmptied(e);
    }
    ASSERT_GT(count, kEntryReadBlock / 2) << user;
    EXPECT_TRUE(SameBytes(Ask(user, 8001, 4700), Ok() + H(2, count) + images)) << user;
    EXPECT_TRUE(SameBytes(Ask(user, 8038, 4700),
                          Ok() + H(2, count) + U(0) + U(uint32_t(packed.size())) + packed))
        << user;
    EXPECT_TRUE(SameBytes(Ask(user, 8064, 4700),
                          Ok() + H(2, count) + U(0) + U(uint32_t(noOther.size())) + noOther))
        << user;
  }
}

// A row that fails to come after the first block has come fails the whole
// list, as a read that fails at once does; the next list is whole again.
// PostgreSQL only: a text that its client encoding cannot carry fails
// that row's fetch.
TEST_P(Lists, AFetchThatFailsPartWayIsAFailedRead) {
  if (!db().isPostgres()) GTEST_SKIP() << "needs a row that fails to fetch";
  const int n = kEntryReadBlock + 10;
  ASSERT_TRUE(
      db().Exec("INSERT INTO QUORV(routeName, routeVersion, stateNumber, reference, "
                "entryTime, username, action) SELECT 'Purchase', 1, 1, 'B' || i, "
                "1700001000 + i, 'alice', 6 FROM generate_series(1, " +
                std::to_string(n) + ") AS i"))
      << db().lastError();
  ASSERT_TRUE(db().Exec("UPDATE QUORV SET comment = U&'\\0100' WHERE reference = 'B" +
                        std::to_string(n - 5) + "'"))
      << db().lastError();
  StartServer();
  for (uint32_t id : {8001u, 8038u, 8064u}) EXPECT_EQ(Ask("bob", id, 4700), Ok() + H(4, -3)) << id;
  ASSERT_TRUE(db().Exec("DELETE FROM QUORV WHERE reference = 'B" + std::to_string(n - 5) + "'"))
      << db().lastError();
  bool ok = false;
  EXPECT_EQ(References(Ask("admin", 8038, 4700), true, &ok).size(), size_t(n + 6));
  EXPECT_TRUE(ok);
}

using History = EntryReadingServer;

TEST_P(History, OneEntryAndATimeRange) {
  StartServer();
  const std::vector<TestEntry> &h = history_["PO-100"];  // stored at 3000, 1000, 2000
  const std::string oldestFirst =
      orvixtest::EntryImage(h[1]) + orvixtest::EntryImage(h[2]) + orvixtest::EntryImage(h[0]);
  const std::string r31 = longReference_, r32 = longReference_ + "R";
  struct Case {
    const char *what;
    const char *user;
    uint32_t id;
    uint32_t length;
    std::string items;
    std::string reply;
  };
  const Case cases[] = {
      {"history oldest first", "bob", 8008, 6, "PO-100" + U(4700), H(2, 3) + oldestFirst},
      {"reference of 31", "admin", 8008, 31, r31 + U(4700),
       H(2, 1) + orvixtest::EntryImage(history_[r31][0])},
      {"reference of 32", "admin", 8008, 32, r32 + U(4700), H(4, -6)},
      {"no history", "admin", 8008, 6, "PO-200" + U(4700), H(2, 0)},
      {"record size", "admin", 8008, 6, "PO-100" + U(4699), H(4, -1)},
      {"level 0", "carol", 8008, 6, "PO-100" + U(4700), H(6000, -2)},
      // The range comes in the order the rows were stored.
      {"range", "admin", 8010, 4700, U(1000) + U(2000),
       H(2, 2) + orvixtest::EntryImage(h[1]) + orvixtest::EntryImage(h[2])},
      // Bounds past what the tables hold: to the end of time, and after it.
      {"range to the end of time", "admin", 8010, 4700, U(2500) + U(0xFFFFFFFF),
       H(2, 2) + orvixtest::EntryImage(h[0]) + orvixtest::EntryImage(history_[r31][0])},
      {"range after 2038", "admin", 8010, 4700, U(0x80000000) + U(0xFFFFFFFF), H(2, 0)},
      {"range backwards", "admin", 8010, 4700, U(2000) + U(1000), H(2, 0)},
      {"range record size", "admin", 8010, 4699, U(0) + U(5000), H(4, -1)},
      // A level is enough for one entry's history, not for a range.
      {"range at level 2", "alice", 8010, 4700, U(0) + U(5000), H(6000, 0)},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(SameBytes(Ask(c.user, c.id, c.length, c.items), Ok() + c.reply)) << c.what;
  EXPECT_TRUE(server_.WaitForOutput("IPGetAuthHistory:Reference is too long (" + r32 + ")"));
}

TEST_P(History, AllCanViewHistoryOpensBothToEveryone) {
  StartServer("AllCanViewHistory=1\n");
  const std::vector<TestEntry> &h = history_["PO-100"];
  EXPECT_TRUE(SameBytes(Ask("carol", 8008, 6, "PO-100" + U(4700)),
                        Ok() + H(2, 3) + orvixtest::EntryImage(h[1]) + orvixtest::EntryImage(h[2]) +
                            orvixtest::EntryImage(h[0])));
  EXPECT_TRUE(SameBytes(Ask("alice", 8010, 4700, U(1000) + U(1000)),
                        Ok() + H(2, 1) + orvixtest::EntryImage(h[1])));
}

// A history or list that cannot be read is answered as a failure; the
// server reconnects and goes on serving.
TEST_P(History, FailedReadsAreFailures) {
  StartServer();
  ASSERT_TRUE(db().Exec("DROP TABLE AUTHHIST")) << db().lastError();
  EXPECT_EQ(Ask("admin", 8008, 6, "PO-100" + U(4700)), Ok() + H(4, -2));
  EXPECT_EQ(Ask("admin", 8010, 4700, U(0) + U(5000)), Ok() + H(4, -2))
      << "not {2, -1}, which a client reads as four billion records";
  ASSERT_TRUE(db().Exec("DROP TABLE QUORV")) << db().lastError();
  for (uint32_t id : {8001u, 8038u, 8064u}) EXPECT_EQ(Ask("bob", id, 4700), Ok() + H(4, -3)) << id;
  EXPECT_EQ(Ask("admin", 8065, 6, "PO-100"), Ok() + H(4, -8));
  EXPECT_EQ(Ask("admin", 8042, 0).substr(0, 16), Ok() + H(2, 256));
}

using EntryData = EntryReadingServer;

TEST_P(EntryData, DefaultUserDataNames) {
  StartServer();
  std::string block(256, '\0');
  const char *names[] = {"Cost centre", "User 2", "Supplier", "User 4",
                         "User 5",      "User 6", "User 7",   "User 8"};
  for (size_t n = 0; n < 8; n++) block.replace(32 * n, strlen(names[n]), names[n]);
  EXPECT_TRUE(SameBytes(Ask("carol", 8042, 0), Ok() + H(2, 256) + block));
}

TEST_P(EntryData, DefaultUserDataNamesWithoutADefaultRoute) {
  StartServer("");
  std::string block(256, '\0');
  for (size_t n = 0; n < 8; n++) block.replace(32 * n, 6, "User " + std::to_string(n + 1));
  EXPECT_TRUE(SameBytes(Ask("carol", 8042, 0), Ok() + H(2, 256) + block));
}

TEST_P(EntryData, OtherAndGridData) {
  StartServer();
  const std::string grid = "row\tone\r\nrow\ttwo\r\n";
  orvixtest::WriteWholeFile(Home() + "griddata/PO-100.grd", grid);
  // A link planted in the griddata folder is not read through.
  orvixtest::TempDir outside("orvix-outside-");
  orvixtest::WriteWholeFile(outside.File("secret"), "secret");
  ASSERT_EQ(symlink(outside.File("secret").c_str(), (Home() + "griddata/SYM-1.grd").c_str()), 0);
  const std::string r32 = longReference_ + "X";
  struct Case {
    const char *what;
    uint32_t id;
    uint32_t length;
    std::string reference;
    std::string reply;
  };
  const std::string other = entries_["PO-100"].other + std::string(1, '\0');
  const Case cases[] = {
      {"other", 8065, 6, "PO-100", H(2, int32_t(other.size())) + Scrambled(other)},
      {"empty other", 8065, 6, "PO-200", H(2, 1) + Scrambled(std::string(1, '\0'))},
      {"other of no entry", 8065, 6, "PO-999", H(4, -8)},
      // 32 characters name no entry, not the one of their first 31.
      {"other, 32 characters", 8065, 32, r32, H(4, -8)},
      {"other, 33 bytes", 8065, 33, r32 + "X", H(4, -9)},
      {"grid", 8049, 6, "PO-100",
       H(2, int32_t(grid.size() + 1)) + Scrambled(grid + std::string(1, '\0'))},
      {"no grid file", 8049, 6, "PO-200", H(2, 0)},
      {"grid file a link", 8049, 5, "SYM-1", H(2, 0)},
      {"grid, 32 characters", 8049, 32, r32, H(2, 0)},
      {"grid, 33 bytes", 8049, 33, r32 + "X", H(4, -9)},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(SameBytes(Ask("carol", c.id, c.length, c.reference), Ok() + c.reply)) << c.what;
  // Some lines come after the reply: wait for them.
  for (const std::string &line :
       {std::string("IPGetAuthOther:Cannot find entry by reference PO-999"),
        std::string("IPGetAuthGridData:Reference passed from client longer than maximum allowed"),
        "IPGetAuthGridData:bufLen=" + std::to_string(grid.size() + 1)})
    EXPECT_TRUE(server_.WaitForOutput(line)) << line;
}

TEST_P(EntryData, AllowedRoutes) {
  StartServer();
  const std::string lifetime("~~LIFETIME:ALWAYS\n\0", 19);
  EXPECT_EQ(Ask("bob", 8062, 6, "PO-100"), Ok() + H(2, 19) + lifetime) << "no form installed";

  orvixtest::WriteWholeFile(Home() + "allowedRoutes.def", "form\n");
  SetEngineControl("[allowedRoutes]\ntag=Purchase\\nDefault\\n\n");
  const std::string routes("Purchase\nDefault\n\0", 18);
  EXPECT_EQ(Ask("bob", 8062, 6, "PO-100"), Ok() + H(2, 18) + routes);
  auto runs = formsengine::ReadRecordedRuns(EngineRecordDir());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].job, "allowedRoutes");
  EXPECT_NE(runs[0].spool.find("\nReference:PO-100\n"), std::string::npos) << runs[0].spool;

  SetEngineControl("[allowedRoutes]\ntag=\n");
  EXPECT_EQ(Ask("bob", 8062, 6, "PO-100"), Ok() + H(2, 1) + std::string(1, '\0'));
  SetEngineControl("[allowedRoutes]\ntag=x\nexit=1\n");
  EXPECT_EQ(Ask("bob", 8062, 6, "PO-100"), Ok() + H(4, -101));
  // No entry, and a reference too long for any: the form cannot run.
  SetEngineControl("[allowedRoutes]\ntag=Purchase\n");
  EXPECT_EQ(Ask("bob", 8062, 6, "PO-999"), Ok() + H(4, -101));
  EXPECT_EQ(Ask("bob", 8062, 32, longReference_ + "X"), Ok() + H(4, -101));
}

TEST_P(EntryData, CreateTablesForAdministratorsOnly) {
  StartServer();
  EXPECT_EQ(Ask("alice", 8016, 0), Ok() + H(6000, 0));
  EXPECT_EQ(Ask("admin", 8016, 0), Ok() + H(2, 0)) << "the tables exist: that is success";
  ASSERT_TRUE(db().Exec("DROP TABLE QUORV")) << db().lastError();
  ASSERT_TRUE(db().Exec("DROP TABLE AUTHHIST")) << db().lastError();
  EXPECT_EQ(Ask("admin", 8016, 0), Ok() + H(2, 0));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  EXPECT_EQ(Ask("bob", 8001, 4700), Ok() + H(2, 0));
}

using Robustness = EntryReadingServer;

// Clients that stop part-way through a request, announce more than any
// reference, or go away while a long list is being sent: each costs only
// its own connection, and the next client is served.
TEST_P(Robustness, ClientsThatGoAwayLeaveTheServerServing) {
  // Enough current entries that the list cannot fit in the sockets'
  // buffers: the server is still sending when the client goes.
  const std::string other(2000, 'o');
  ASSERT_TRUE(db().Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO QUORV(routeName, routeVersion, stateNumber, reference, entryTime, status, "
      "numRemindersSent, other, changeNeeded, username, action) "
      "SELECT 'Purchase', 1, 1, 'BULK' || i, 1700001000, 0, 0, '" +
      other + "', 0, 'bob', 6 FROM n"))
      << db().lastError();
  StartServer();
  const std::string names = Ask("carol", 8042, 0);
  ASSERT_EQ(names.size(), 16u + 256u);
  // Logged on before any connection is held open: the server serves one at
  // a time.
  const uint32_t admin = Id("admin");

  struct Case {
    const char *what;
    uint32_t id;
    uint32_t length;
    std::string items;  // sent, then the client closes without reading
  };
  const Case cases[] = {
      {"reference cut short", 8008, 10, "PO-"},
      {"record size missing", 8008, 6, "PO-100"},
      {"range cut short", 8010, 4700, U(1000)},
      {"other cut short", 8065, 6, "PO"},
      {"grid cut short", 8049, 6, ""},
      {"routes cut short", 8062, 20, "PO-1"},
      {"a reference of a gigabyte", 8062, 1u << 30, "PO-100"},
      {"a reference of 4 GB", 8008, 0xFFFFFFFFu, "PO-100"},
  };
  for (const Case &c : cases) {
    orvixtest::AuthClient client;
    ASSERT_TRUE(client.Connect(server_.Port())) << c.what;
    ASSERT_TRUE(client.SendRequest(admin, c.id, c.length) && client.SendText(c.items));
    // The logon check and nothing more: a length beyond any reference is
    // refused before anything is allocated, the rest wait for bytes that
    // never come.
    shutdown(client.Socket(), SHUT_WR);
    EXPECT_EQ(client.ReadToEnd(), Ok()) << c.what;
    EXPECT_EQ(Ask("carol", 8042, 0), names) << "after " << c.what;
  }

  for (uint32_t id : {8001u, 8038u}) {
    orvixtest::AuthClient client;
    ASSERT_TRUE(client.Connect(server_.Port()));
    ASSERT_TRUE(client.SendRequest(admin, id, 4700));
    orvixtest::ReplyHeader check{}, reply{};
    ASSERT_TRUE(client.ReadHeader(&check) && client.ReadHeader(&reply)) << id;
    EXPECT_EQ(reply.length, 3007u) << id;
    client.Close();
    EXPECT_EQ(Ask("carol", 8042, 0), names) << "after a list left unread, " << id;
  }
  EXPECT_TRUE(server_.WaitForOutput("Cannot send")) << "the send failed";
  EXPECT_TRUE(server_.WaitForOutput("Cannot allocate buffer"));

  // And the whole list still comes to a client that reads it.
  bool ok = false;
  EXPECT_EQ(References(Ask("bob", 8001, 4700), false, &ok).size(), 3003u);
  EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(Dialects, Lists, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);
INSTANTIATE_TEST_SUITE_P(Dialects, History, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);
INSTANTIATE_TEST_SUITE_P(Dialects, EntryData, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);
INSTANTIATE_TEST_SUITE_P(Dialects, Robustness, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
