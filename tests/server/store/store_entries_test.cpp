// Entry rows through the store against the real drivers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_tables.h"
#include "tests/support/model_routes.h"
#include "tests/support/sqlite_locker.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

class StoreEntries : public StoreTest {
 protected:
  void TearDown() override {
    FreeRouteList();
    StoreTest::TearDown();
  }
  // The route "Invoices": the group Managers at 1, a recipient longer than
  // the assignedTo column at 2.
  void AddInvoicesRoute() {
    FreeRouteList();
    ASSERT_NE(orvixtest::AddModelRoute(
                  "Invoices", {"\\Managers", "someone.with.a.very.long.address@example.org"}),
              nullptr);
  }
  // Entries E0, E1, ... each with one history row at the time 1000.
  void AddEntriesWithHistory(int count) {
    for (int i = 0; i < count; i++) {
      AuthEntry e = MakeEntry("E" + std::to_string(i));
      e.entryTime = 1000;
      ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e));
      ASSERT_EQ(0, ODBCAddAuthHistory(&e));
    }
  }
};

// Rows per fetch, as the lists of the requests read them.
constexpr int kBlock = 1000;

// Every row of an open list cursor, fetched block rows at a time; false
// when the open or a fetch failed.
bool FetchAll(bool opened, EntryCursor *cursor, int block, std::vector<AuthEntry> *rows) {
  rows->clear();
  if (!opened) return false;
  std::vector<AuthEntry> buffer(static_cast<size_t>(block));
  for (;;) {
    int read = ODBCFetchEntries(cursor, buffer.data(), block);
    if (read < 0) return false;
    if (read == 0) break;
    rows->insert(rows->end(), buffer.begin(), buffer.begin() + read);
  }
  ODBCCloseEntries(cursor);
  return !cursor->open;
}

bool ReadCurrent(int block, std::vector<AuthEntry> *rows) {
  EntryCursor cursor;
  return FetchAll(ODBCOpenCurrentAuths(&cursor), &cursor, block, rows);
}

bool ReadRange(uint32_t from, uint32_t to, int block, std::vector<AuthEntry> *rows) {
  EntryCursor cursor;
  return FetchAll(ODBCOpenAuthHistoryRange(&cursor, from, to), &cursor, block, rows);
}

// Every byte 0x80..0xFF that Windows-1252 defines, then ASCII to fill.
std::string Text1252(size_t length) {
  std::string text;
  for (int c = 0x80; c <= 0xFF; c++)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) text += static_cast<char>(c);
  while (text.size() < length) text += static_cast<char>('a' + text.size() % 26);
  return text.substr(0, length);
}

TEST_P(StoreEntries, RoundTripKeepsEveryFieldAtFullWidth) {
  StartStore();
  ASSERT_NO_FATAL_FAILURE(AddInvoicesRoute());
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  SetField(e.routeName, "Invoices");
  e.routeVersion = 7;
  e.stateNumber = 4096 + 1;
  SetField(e.reference, Text1252(31));
  e.entryTime = 2000000000u;
  e.status = 0x10003;
  e.numRemindersSent = -2;
  SetField(e.archTable, Text1252(31));
  SetField(e.archField, "field");
  SetField(e.archValue, "");
  SetField(e.docRef, Text1252(127));
  SetField(e.other, Text1252(2047));
  e.changeNeeded = 1;
  SetField(e.comment, Text1252(255));
  for (int n = 1; n <= 8; n++) {
    char *user = AuthEntryUserField(&e, n);
    std::string text = Text1252(256 - n);
    std::memcpy(user, text.data(), text.size());
  }
  SetField(e.username, Text1252(31));
  e.action = 12;
  ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e)) << Log();

  int flag = -1;
  AuthEntry read;
  AuthEntry *found = ODBCFindAuthEntry("QUORV", e.reference, &read, &flag);
  ASSERT_NE(found, nullptr) << Log();
  EXPECT_EQ(flag, 0);
  EXPECT_STREQ(found->routeName, e.routeName);
  EXPECT_EQ(found->routeVersion, 7);
  EXPECT_EQ(found->stateNumber, 4097);
  EXPECT_EQ(std::string(found->reference), Text1252(31));
  EXPECT_EQ(found->entryTime, 2000000000u);
  EXPECT_EQ(found->status, 0x10003);
  EXPECT_EQ(found->numRemindersSent, -2);
  EXPECT_EQ(std::string(found->archTable), Text1252(31));
  EXPECT_STREQ(found->archField, "field");
  EXPECT_STREQ(found->archValue, "");
  EXPECT_EQ(std::string(found->docRef), Text1252(127));
  EXPECT_EQ(std::string(found->other), Text1252(2047));
  EXPECT_EQ(found->changeNeeded, 1);
  EXPECT_EQ(std::string(found->comment), Text1252(255));
  for (int n = 1; n <= 8; n++)
    EXPECT_EQ(std::string(AuthEntryUserField(found, n)), Text1252(256 - n)) << n;
  EXPECT_EQ(std::string(found->username), Text1252(31));
  EXPECT_EQ(found->action, 12);
  // The recipient of state 1 (query flag masked).
  EXPECT_EQ(db().Text("SELECT assignedTo FROM QUORV"), "\\Managers");
}

TEST_P(StoreEntries, UnterminatedClientTextsAreCutToTheirColumns) {
  StartStore();
  ASSERT_NO_FATAL_FAILURE(AddInvoicesRoute());
  AuthEntry e;
  std::memset(&e, 'w', sizeof e);  // no text has a NUL
  e.routeVersion = 1;
  e.stateNumber = 2;
  e.entryTime = 5;
  e.status = 0;
  e.numRemindersSent = 0;
  e.changeNeeded = 0;
  e.action = 1;
  ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e)) << Log();
  EXPECT_EQ(db().Text("SELECT reference FROM QUORV"), std::string(31, 'w'));
  EXPECT_EQ(db().Text("SELECT other FROM QUORV"), std::string(2047, 'w'));
  EXPECT_EQ(db().Text("SELECT user8 FROM QUORV"), std::string(255, 'w'));
  EXPECT_EQ(db().Text("SELECT username FROM QUORV"), std::string(31, 'w'));
  // No recipient for this route: assignedTo is the empty text.
  EXPECT_EQ(db().Text("SELECT assignedTo FROM QUORV"), "");
}

TEST_P(StoreEntries, AssignedToIsBoundedAndEmptyWhenCompleted) {
  StartStore();
  ASSERT_NO_FATAL_FAILURE(AddInvoicesRoute());
  AuthEntry e = MakeEntry("LONG");
  e.stateNumber = 2;
  ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e));
  EXPECT_EQ(db().Text("SELECT assignedTo FROM QUORV WHERE reference = 'LONG'"),
            std::string("someone.with.a.very.long.address@example.org").substr(0, 31));
  AuthEntry done = MakeEntry("DONE");
  done.stateNumber = 1024;
  ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &done));
  EXPECT_EQ(db().Text("SELECT assignedTo FROM QUORV WHERE reference = 'DONE'"), "");
}

TEST_P(StoreEntries, AddMakesTheReferenceUniqueWithoutRegardToCase) {
  StartStore();
  const struct {
    const char *given;
    const char *stored;
  } cases[] = {{"INV7", "INV7"}, {"INV7", "INV71"}, {"inv7", "inv72"}, {"Inv71", "Inv711"}};
  for (const auto &c : cases) {
    AuthEntry e = MakeEntry(c.given);
    e.stateNumber = 5;
    e.action = 2;
    e.status = static_cast<int32_t>(0x1001FFFFu);
    uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_EQ(0, ODBCAddNewAuthEntry(&e)) << Log();
    EXPECT_STREQ(e.reference, c.stored);
    AuthEntry read;
    AuthEntry *found = ODBCFindCurrentAuthEntry(c.stored, &read);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->reference, c.stored);
    EXPECT_EQ(found->stateNumber, 1);
    EXPECT_EQ(found->action, 6);
    EXPECT_EQ(static_cast<uint32_t>(found->status), 0x10010000u);
    EXPECT_GE(found->entryTime, before);
    EXPECT_LE(found->entryTime, static_cast<uint32_t>(std::time(nullptr)));
  }
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 4);
}

TEST_P(StoreEntries, AddFailsWhenNoUniqueReferenceFits) {
  StartStore();
  std::string full(31, 'F');
  AuthEntry e = MakeEntry(full);
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  AuthEntry again = MakeEntry(full);
  EXPECT_EQ(-1, ODBCAddNewAuthEntry(&again));
  EXPECT_EQ(1u, CountInLog("ODBCAddNewAuthEntry:Unable to add reference " + full +
                           " as cannot make it unique"));

  // 29 characters with 1 to 9 taken: the candidate for 10 has 31.
  std::string base(29, 'N');
  for (int n = 0; n <= 9; n++) {
    AuthEntry taken = MakeEntry(n == 0 ? base : base + std::to_string(n));
    ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &taken));
  }
  AuthEntry last = MakeEntry(base);
  EXPECT_EQ(-1, ODBCAddNewAuthEntry(&last));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 11);
}

TEST_P(StoreEntries, WriteOfAMissingEntryFailsAndAddsNoHistory) {
  StartStore();
  AuthEntry e = MakeEntry("GONE");
  EXPECT_EQ(-1, ODBCWriteAuthEntry(&e));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  // The store is usable afterwards.
  AuthEntry present = MakeEntry("HERE");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&present)) << Log();
  SetField(present.comment, "changed");
  EXPECT_EQ(0, ODBCWriteAuthEntry(&present)) << Log();
  EXPECT_EQ(db().Text("SELECT comment FROM QUORV WHERE reference = 'HERE'"), "changed");
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST WHERE reference = 'HERE'"), 1);
  // The current row and its history row carry the same new time.
  EXPECT_EQ(db().Int("SELECT entryTime FROM AUTHHIST WHERE reference = 'HERE'"),
            static_cast<long long>(present.entryTime));
  EXPECT_EQ(db().Int("SELECT entryTime FROM QUORV WHERE reference = 'HERE'"),
            static_cast<long long>(present.entryTime));
}

TEST_P(StoreEntries, HistoryComesInTimeThenInsertionOrder) {
  StartStore();
  const struct {
    uint32_t time;
    const char *comment;
  } rows[] = {{2000, "b1"}, {2000, "b2"}, {1000, "a"}, {2000, "b3"}, {3000, "c"}};
  for (const auto &r : rows) {
    AuthEntry e = MakeEntry("H1");
    e.entryTime = r.time;
    SetField(e.comment, r.comment);
    ASSERT_EQ(0, ODBCAddAuthHistory(&e)) << Log();
  }
  AuthEntry other = MakeEntry("H2");
  ASSERT_EQ(0, ODBCAddAuthHistory(&other));

  int32_t count = 1024;
  AuthEntry *history = ODBCGetAuthHistory("h1", &count);  // any case finds it
  ASSERT_NE(history, nullptr) << Log();
  ASSERT_EQ(count, 5);
  const char *expected[] = {"a", "b1", "b2", "b3", "c"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(history[i].comment, expected[i]) << i;
  std::free(history);

  // At most the count asked for: the oldest rows.
  count = 2;
  history = ODBCGetAuthHistory("H1", &count);
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(history[1].comment, "b1");
  std::free(history);

  // The range includes both bounds; the limit of the read before is not
  // carried over to it.
  std::vector<AuthEntry> range;
  ASSERT_TRUE(ReadRange(2000, 3000, kBlock, &range)) << Log();
  EXPECT_EQ(range.size(), 4u);

  count = 10;
  EXPECT_EQ(ODBCGetAuthHistory("NONE", &count), nullptr);
  EXPECT_EQ(count, 0);
}

// The current rows come whole whatever the block: an empty table gives
// none, and a block that divides the rows unevenly loses none.
TEST_P(StoreEntries, CurrentListComesWholeInBlocks) {
  StartStore();
  std::vector<AuthEntry> list;
  ASSERT_TRUE(ReadCurrent(kBlock, &list)) << Log();
  EXPECT_TRUE(list.empty());
  for (int i = 0; i < 150; i++) {
    AuthEntry e = MakeEntry("L" + std::to_string(i));
    e.numRemindersSent = i;
    ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e));
  }
  for (int block : {kBlock, 150, 7, 1}) {
    ASSERT_TRUE(ReadCurrent(block, &list)) << block << Log();
    ASSERT_EQ(list.size(), 150u) << block;
    long long sum = 0;
    for (const AuthEntry &e : list) sum += e.numRemindersSent;
    EXPECT_EQ(sum, 149 * 150 / 2) << block;
  }
}

// A read that limits its rows can fail once its limit is set (here under a
// lock that another program holds); the reads after it still get every
// row.
TEST_P(StoreEntries, AHistoryReadThatFailsLeavesNoRowLimitBehind) {
  if (db().isPostgres()) GTEST_SKIP() << "the lock is SQLite's";
  ODBCSetLockWait(300);  // the fixture restores the default
  StartStore();
  ASSERT_NO_FATAL_FAILURE(AddEntriesWithHistory(5));
  for (uint32_t i = 0; i < 5; i++) {
    AuthEntry e = MakeEntry("H1");
    e.entryTime = 2000 + i;
    ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  }
  {
    SqliteFileLocker locker;
    ASSERT_TRUE(locker.Lock(db().file(), 60000));
    int32_t count = 2;
    EXPECT_EQ(ODBCGetAuthHistory("H1", &count), nullptr);
    EXPECT_EQ(count, -1);
    EXPECT_NE(Log().find("database is locked"), std::string::npos) << Log();
  }  // the lock goes with its process
  std::vector<AuthEntry> rows;
  ASSERT_TRUE(ReadCurrent(kBlock, &rows)) << Log();
  EXPECT_EQ(rows.size(), 5u);
  ASSERT_TRUE(ReadRange(0, 3000, kBlock, &rows)) << Log();
  EXPECT_EQ(rows.size(), 10u);
  std::vector<std::string> references;
  ASSERT_EQ(ODBCGetCurrentReferences(&references), 0) << Log();
  EXPECT_EQ(references.size(), 5u);
  int32_t count = 1024;
  AuthEntry *history = ODBCGetAuthHistory("H1", &count);
  EXPECT_EQ(count, 5);
  std::free(history);
}

// Whatever leaves a row limit on the shared statement, the next prepared
// read is not cut by it.
TEST_P(StoreEntries, APrepareLiftsARowLimitLeftOnTheStatement) {
  StartStore();
  ASSERT_NO_FATAL_FAILURE(AddEntriesWithHistory(5));
  auto leaveLimit = [] {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(ODBCStatement(), SQL_ATTR_MAX_ROWS,
                                             reinterpret_cast<SQLPOINTER>(SQLULEN{2}), 0)));
  };
  std::vector<AuthEntry> rows;
  leaveLimit();
  ASSERT_TRUE(ReadCurrent(kBlock, &rows)) << Log();
  EXPECT_EQ(rows.size(), 5u) << "current list";
  leaveLimit();
  ASSERT_TRUE(ReadRange(0, 3000, kBlock, &rows)) << Log();
  EXPECT_EQ(rows.size(), 5u) << "history range";
  leaveLimit();
  std::vector<std::string> references;
  ASSERT_EQ(ODBCGetCurrentReferences(&references), 0) << Log();
  EXPECT_EQ(references.size(), 5u) << "references";
}

// Every current reference once, byte for byte as stored; history rows are
// not current.
TEST_P(StoreEntries, CurrentReferencesComeBackAsStored) {
  StartStore();
  std::vector<std::string> references = {"dummy"};
  EXPECT_EQ(ODBCGetCurrentReferences(&references), 0);
  EXPECT_TRUE(references.empty());
  const std::vector<std::string> stored = {"G/1", "G 1", "G_1", Text1252(31), " lead"};
  for (const std::string &reference : stored) {
    AuthEntry e = MakeEntry(reference);
    ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0) << reference;
  }
  AuthEntry gone = MakeEntry("GONE");
  ASSERT_EQ(ODBCAddAuthHistory(&gone), 0);
  EXPECT_EQ(ODBCGetCurrentReferences(&references), 0);
  std::sort(references.begin(), references.end());
  std::vector<std::string> expected = stored;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(references, expected);
}

// The pair of a reference and its document identifier is stored whole or
// not at all; whether to store it is the entries area's (entry_store_test).
TEST_P(StoreEntries, DocumentGuidIsStoredWholeOrRefused) {
  StartStore();
  std::string guid40 = "{0123456789ABCDEF-0123456789ABCDEF-0123}";
  ASSERT_EQ(guid40.size(), 40u);
  AuthEntry e = MakeEntry("G1");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 0) << "an added entry has no pair";
  ASSERT_EQ(0, ODBCInsertDocGuid(e.reference, guid40.c_str())) << Log();
  char read[kDocGuidMax + 1];
  ASSERT_TRUE(ODBCGetDocGUID("g1", read)) << Log();
  EXPECT_EQ(std::string(read), guid40);

  // Too long to store whole: refused.
  AuthEntry e2 = MakeEntry("G2");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e2));
  EXPECT_EQ(-1, ODBCInsertDocGuid(e2.reference, (guid40 + "X").c_str()));
  EXPECT_FALSE(ODBCGetDocGUID("G2", read));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 1);
}

// A row delete leaves the pair; the pair goes by its own delete.
TEST_P(StoreEntries, RowsAndPairAreDeletedApart) {
  StartStore();
  AuthEntry e = MakeEntry("D1");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  ASSERT_EQ(0, ODBCInsertDocGuid(e.reference, "guid-d1"));
  EXPECT_EQ(0, ODBCDeleteAuthEntry("QUORV", "d1"));
  EXPECT_EQ(0, ODBCDeleteAuthEntry("AUTHHIST", "D1"));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 1);
  EXPECT_EQ(0, ODBCDeleteDocGuid("d1"));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 0);
  EXPECT_EQ(0, ODBCDeleteDocGuid("D1")) << "no pair is no failure";
  EXPECT_EQ(0, ODBCDeleteAuthEntry("QUORV", "NOSUCH"));
  EXPECT_EQ(-1, ODBCDeleteAuthEntry("OTHER", "D1"));
}

// A text of 32 characters or more is no reference: bound whole, it would
// be cut to the 31 characters of the entry that has them.
TEST_P(StoreEntries, AReferenceLongerThanItsFieldNamesNoRow) {
  StartStore();
  const std::string reference(31, 'L');
  AuthEntry e = MakeEntry(reference);
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  ASSERT_EQ(0, ODBCInsertDocGuid(e.reference, "guid-l"));
  for (const std::string &longer : {reference + "X", reference + "XY" + std::string(40, 'Z')}) {
    int flag = 1;
    AuthEntry read;
    EXPECT_EQ(ODBCFindAuthEntry("QUORV", longer.c_str(), &read, &flag), nullptr) << longer;
    EXPECT_EQ(flag, 0) << "the search ran and found nothing";
    int32_t count = 10;
    EXPECT_EQ(ODBCGetAuthHistory(longer.c_str(), &count), nullptr);
    EXPECT_EQ(count, 0);
    char guid[kDocGuidMax + 1];
    EXPECT_FALSE(ODBCGetDocGUID(longer.c_str(), guid));
    EXPECT_EQ(0, ODBCDeleteAuthEntry("QUORV", longer.c_str()));
    EXPECT_EQ(0, ODBCDeleteAuthEntry("AUTHHIST", longer.c_str()));
    EXPECT_EQ(0, ODBCDeleteDocGuid(longer.c_str()));
  }
  AuthEntry read;
  EXPECT_NE(ODBCFindCurrentAuthEntry(reference.c_str(), &read), nullptr);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 1);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 1);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 1);
}

INSTANTIATE_TEST_SUITE_P(Dialects, StoreEntries, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
