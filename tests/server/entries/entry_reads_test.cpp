// The entry lists read a block at a time: whatever the block size, the
// packed list is the same, holds what the caller may see in the table's
// order, and leaves out the other data when asked to. Against each
// database.
#include "server/entries/entry_reads.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

std::vector<std::string> References(const std::vector<AuthEntry> &rows) {
  std::vector<std::string> out;
  for (const AuthEntry &e : rows) out.emplace_back(e.reference);
  return out;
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
    SetEntryReadBlock(block);
    PackedEntries list;
    ASSERT_TRUE(ReadHistoryRange(102, 106, &list));
    SetEntryReadBlock(0);
    Listed range = Unpacked(list);
    FreePackedEntries(&list);
    std::vector<uint32_t> times;
    for (const AuthEntry &e : range.rows) times.push_back(e.entryTime);
    EXPECT_EQ(times, (std::vector<uint32_t>{102, 103, 104, 105, 106}));
    if (whole.empty()) whole = range.bytes;
    EXPECT_EQ(range.bytes, whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, EntryReads, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
