// The entry lists read a block at a time: whatever the block size, the
// packed list is the same, holds what the caller may see in the table's
// order, and leaves out the other data when asked to. Against each
// database.
#include "server/entries/entry_reads.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/model/compressed_entries.h"
#include "server/store/odbc_entries.h"
#include "server/users/users.h"
#include "tests/server/entries/entry_life_fixture.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/support/store_db.h"

namespace {

using EntryReads = EntryLifeTest;

struct Listed {
  std::string bytes;
  std::vector<AuthEntry> rows;
};

// The list as packed bytes and as the records they unpack to.
Listed Unpacked(const PackedEntries &list) {
  Listed out;
  out.bytes.assign(reinterpret_cast<const char *>(list.bytes), list.length);
  size_t at = 0;
  while (at < list.length) {
    AuthEntry e;
    size_t used = UnpackAuthEntry(list.bytes + at, list.length - at, &e);
    EXPECT_NE(used, 0u) << "record " << out.rows.size() << " does not unpack";
    if (used == 0) break;
    out.rows.push_back(e);
    at += used;
  }
  EXPECT_EQ(static_cast<int>(out.rows.size()), list.count);
  return out;
}

Listed Visible(const char *user, bool withOther, int block) {
  SetEntryReadBlock(block);
  PackedEntries list;
  EXPECT_TRUE(ReadVisibleCurrentEntries(GetUIDByName(user), withOther, &list));
  Listed out = Unpacked(list);
  FreePackedEntries(&list);
  SetEntryReadBlock(0);
  return out;
}

Listed Range(uint32_t from, uint32_t to, int block) {
  SetEntryReadBlock(block);
  PackedEntries list;
  EXPECT_TRUE(ReadHistoryRange(from, to, &list));
  Listed out = Unpacked(list);
  FreePackedEntries(&list);
  SetEntryReadBlock(0);
  return out;
}

std::vector<std::string> References(const std::vector<AuthEntry> &rows) {
  std::vector<std::string> out;
  for (const AuthEntry &e : rows) out.emplace_back(e.reference);
  return out;
}

// Every field of a listed row, "|" between them.
std::string Fields(const AuthEntry &e) {
  std::string out = std::string(e.routeName) + "|" + std::to_string(e.routeVersion) + "|" +
                    std::to_string(e.stateNumber) + "|" + e.reference + "|" +
                    std::to_string(e.entryTime) + "|" + std::to_string(e.status) + "|" +
                    std::to_string(e.numRemindersSent) + "|" + e.archTable + "|" + e.archField +
                    "|" + e.archValue + "|" + e.docRef + "|" + e.other + "|" +
                    std::to_string(e.changeNeeded) + "|" + e.comment;
  for (int n = 1; n <= 8; ++n) out += std::string("|") + AuthEntryUserField(&e, n);
  return out + "|" + e.username + "|" + std::to_string(e.action);
}

std::vector<std::string> Fields(const std::vector<AuthEntry> &rows) {
  std::vector<std::string> out;
  for (const AuthEntry &e : rows) out.push_back(Fields(e));
  return out;
}

// Rows 1 to 8 of a table as another program may write them straight through
// ODBC: the odd ones with every column set, the even ones with only the
// route, state, reference and time, every other column NULL. Entry time
// 100 + n. Gives each row as it must be listed, in that order.
std::vector<std::string> PutRowsWithNullColumns(StoreDatabase &db, const std::string &table) {
  std::vector<std::string> listed;
  for (int n = 1; n <= 8; ++n) {
    const std::string i = std::to_string(n), time = std::to_string(100 + n);
    bool full = n % 2 == 1;
    std::string sql =
        full ? "INSERT INTO " + table +
                   "(routeName, routeVersion, stateNumber, reference, entryTime, status, "
                   "numRemindersSent, archTable, archField, archValue, docRef, other, "
                   "changeNeeded, comment, user1, user2, user3, user4, user5, user6, user7, "
                   "user8, username, action) VALUES('Approval', 1, 2, 'F" +
                   i + "', " + time + ", 5, 3, 'TBL', 'FLD', 'VAL', 'doc " + i + "', 'other " + i +
                   "', 1, 'comment " + i + "', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'alice', 6)"
             : "INSERT INTO " + table +
                   "(routeName, routeVersion, stateNumber, reference, entryTime) VALUES("
                   "'Approval', 1, 2, 'N" +
                   i + "', " + time + ")";
    EXPECT_TRUE(db.Exec(sql)) << db.lastError();
    listed.push_back(full ? "Approval|1|2|F" + i + "|" + time + "|5|3|TBL|FLD|VAL|doc " + i +
                                "|other " + i + "|1|comment " + i + "|a|b|c|d|e|f|g|h|alice|6"
                          : "Approval|1|2|N" + i + "|" + time + "|0|0||||||0|||||||||||0");
  }
  return listed;
}

TEST_P(EntryReads, EveryBlockSizeGivesTheSameListOfWhatTheCallerMaySee) {
  // Ten entries, alternately at alice's state 1 and the managers' state 2,
  // with texts of different lengths so that the packed records differ.
  for (int i = 1; i <= 10; ++i) {
    AuthEntry e = At(i % 2 == 1 ? 1 : 2, ("R" + std::to_string(i)).c_str());
    Put(e.other, "other of " + std::to_string(i));
    Put(e.comment, std::string(static_cast<size_t>(i) * 7, 'c'));
    e.entryTime = 1000 + static_cast<uint32_t>(i);
    ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e)) << Log();
  }

  Listed all = Visible("admin", true, 1000);
  ASSERT_EQ(all.rows.size(), 10u);
  // carol (level 0, a manager) sees the entries at the managers' state
  // only, in the order the administrator's list has them.
  std::vector<std::string> expected;
  for (const AuthEntry &e : all.rows)
    if (e.stateNumber == 2) expected.emplace_back(e.reference);
  ASSERT_EQ(expected.size(), 5u);

  for (int block : {1, 3, 4, 10, 1000}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    EXPECT_EQ(Visible("admin", true, block).bytes, all.bytes);
    Listed carol = Visible("carol", true, block);
    EXPECT_EQ(References(carol.rows), expected);
    for (const AuthEntry &e : carol.rows)
      EXPECT_EQ(std::string(e.other), "other of " + std::string(e.reference).substr(1));
    Listed bare = Visible("carol", false, block);
    EXPECT_EQ(References(bare.rows), expected);
    for (const AuthEntry &e : bare.rows) EXPECT_EQ(e.other[0], '\0');
  }
}

TEST_P(EntryReads, AHistoryRangeIsTheSameInEveryBlockSize) {
  for (int i = 0; i < 10; ++i) {
    AuthEntry e = At(1, ("H" + std::to_string(i)).c_str());
    e.entryTime = 100 + static_cast<uint32_t>(i);
    ASSERT_EQ(0, ODBCInsertAuthEntry("AUTHHIST", &e)) << Log();
  }
  std::string whole;
  for (int block : {1000, 1, 2, 5}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    Listed range = Range(102, 106, block);
    std::vector<uint32_t> times;
    for (const AuthEntry &e : range.rows) times.push_back(e.entryTime);
    EXPECT_EQ(times, (std::vector<uint32_t>{102, 103, 104, 105, 106}));
    if (whole.empty()) whole = range.bytes;
    EXPECT_EQ(range.bytes, whole);
  }
}

// A NULL column is listed as an empty text or 0, never as the value the
// row before it had, whether that row came in the same block or the block
// before; in the lists of current entries and in a history range alike.
TEST_P(EntryReads, NullColumnsAreListedEmptyWhateverTheRowBeforeHad) {
  const std::vector<std::string> current = PutRowsWithNullColumns(*db_, "QUORV");
  const std::vector<std::string> history = PutRowsWithNullColumns(*db_, "AUTHHIST");
  for (int block : {1, 2, 3, 1000}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    EXPECT_EQ(Fields(Visible("admin", true, block).rows), current);
    // carol sees every row (the managers' state 2), here without the other
    // data.
    std::vector<std::string> withoutOther = current;
    for (std::string &row : withoutOther) {
      size_t at = row.find("|other ");
      if (at != std::string::npos) row.erase(at + 1, row.find('|', at + 1) - at - 1);
    }
    EXPECT_EQ(Fields(Visible("carol", false, block).rows), withoutOther);

    EXPECT_EQ(Fields(Range(101, 108, block).rows), history);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, EntryReads, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
