// Adding an entry with its grid data (message 8063): the entry, its first
// history row and its grid file are stored all or nothing, against each
// database.
#include "server/entries/entry_add.h"

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/store/odbc_connection.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"
#include "tests/server/entries/entry_life_fixture.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/support/commit_refusal.h"
#include "tests/support/store_db.h"

namespace {

using EntryAdd = EntryLifeTest;

const AuthUser *User(const char *name) {
  return &GetUserArray()[FindUserIndexByName(name, GetUserArray())];
}

// A grid that cannot be written takes the entry and its history row with
// it, and the failure names the request.
TEST_P(EntryAdd, AGridThatCannotBeStoredAddsNothing) {
  ASSERT_EQ(mkdir((home_ + "griddata/ADD-1.grd").c_str(), 0700), 0);
  AuthEntry e = At(1, "ADD-1");
  const unsigned char grid[] = {'a', ';', 'b'};
  const AuthUser *bob = User("bob");

  EXPECT_EQ(AddNewEntry(&e, nullptr, grid, sizeof grid, "IPAddEntryWithGrid", bob->uid, bob), -1);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  EXPECT_NE(Log().find("IPAddEntryWithGrid:Unable to store grid data of ADD-1 ("),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("), entry not added"), std::string::npos) << Log();
  EXPECT_TRUE(Audits().empty());
}

// The grid file is written before the commit; a commit that fails (a
// deferred constraint refuses the history row, or a program reading the
// SQLite file holds it) deletes it again, and nothing is audited. Once the
// commit can go through, the same entry is added.
TEST_P(EntryAdd, AGridWrittenBeforeACommitThatFailsIsDeleted) {
  ODBCSetLockWait(300);  // the fixture restores the default
  ASSERT_EQ(ODBCConnect(), 0) << Log();
  CommitRefusal refusal;
  ASSERT_TRUE(refusal.Hold(*db_));
  AuthEntry e = At(1, "ADD-2");
  const unsigned char grid[] = {'a', ';', 'b'};
  const AuthUser *bob = User("bob");

  EXPECT_EQ(AddNewEntry(&e, "{GUID-2}", grid, sizeof grid, "IPAddEntryWithGrid", bob->uid, bob),
            -1);
  EXPECT_NE(Log().find(refusal.Message()), std::string::npos) << Log();
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  EXPECT_FALSE(HomeFileExists("griddata/ADD-2.grd"));
  EXPECT_EQ(Guid("ADD-2"), "<none>");
  EXPECT_TRUE(Audits().empty());

  ASSERT_TRUE(refusal.Release());
  AuthEntry again = At(1, "ADD-2");
  EXPECT_EQ(AddNewEntry(&again, "{GUID-2}", grid, sizeof grid, "IPAddEntryWithGrid", bob->uid, bob),
            0)
      << Log();
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 1);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 1);
  EXPECT_TRUE(HomeFileExists("griddata/ADD-2.grd"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, EntryAdd, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
