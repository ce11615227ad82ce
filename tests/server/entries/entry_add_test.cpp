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
#include "server/users/auth_user.h"
#include "server/users/users.h"
#include "tests/server/entries/entry_life_fixture.h"
#include "tests/server/forms/entry_fixture.h"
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
// deferred constraint refuses the history row) deletes it again, and
// nothing is audited.
TEST_P(EntryAdd, AGridWrittenBeforeACommitThatFailsIsDeleted) {
  if (!db_->isPostgres()) GTEST_SKIP() << "a commit-time failure needs a deferred constraint";
  ASSERT_TRUE(
      db_->Exec("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$"))
      << db_->lastError();
  ASSERT_TRUE(
      db_->Exec("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON AUTHHIST "
                "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                "refuse_at_commit()"))
      << db_->lastError();
  AuthEntry e = At(1, "ADD-2");
  const unsigned char grid[] = {'a', ';', 'b'};
  const AuthUser *bob = User("bob");

  EXPECT_EQ(AddNewEntry(&e, "{GUID-2}", grid, sizeof grid, "IPAddEntryWithGrid", bob->uid, bob),
            -1);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  EXPECT_FALSE(HomeFileExists("griddata/ADD-2.grd"));
  EXPECT_EQ(Guid("ADD-2"), "<none>");
  EXPECT_TRUE(Audits().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, EntryAdd, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
