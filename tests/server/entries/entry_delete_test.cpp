// Deleting an entry (message 8014): its rows, grid files and the record of
// the deletion, with the entry in a real database (SQLite always,
// PostgreSQL when set up) and the forms-engine stand-in running the delete
// job.
#include "server/entries/entry_delete.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/forms/forms_options.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"
#include "tests/server/entries/entry_life_fixture.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/store_db.h"

namespace {

using EntryDelete = EntryLifeTest;

// The entry is stored in both tables and has three grid files: the plain one and the ".1" and ".2"
// copies kept with keepGridHistory set. The delete must remove all of them and hand the entry's
// full text to the delete job.
TEST_P(EntryDelete, DeleteRemovesEverythingAndSpoolsTheEntry) {
  PutHomeFile("authdelete.def");
  options_.keepGridHistory = 1;
  options_.combinedLogs = 64;
  Apply();
  AuthEntry e = At(1, "DEL-1");
  // An entry time of 60 seconds after the epoch is printed in the spool as "01/01/1970 00:01:00".
  e.entryTime = 60;
  Put(e.username, "bob");
  ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0);
  // Two history rows are added so the check below proves that every row of the reference goes, not
  // just one.
  ASSERT_EQ(ODBCAddAuthHistory(&e), 0);
  ASSERT_EQ(ODBCAddAuthHistory(&e), 0);
  for (const char *suffix : {"", ".1", ".2"})
    WriteFileBytes(home_ + "griddata/DEL-1.grd" + suffix, "g");
  // The deleting user's name appears in the spool as DELETED_BY.
  const AuthUser *admin = &GetUserArray()[FindUserIndexByName("admin", GetUserArray())];

  EXPECT_EQ(DeleteAuthEntry("DEL-1", admin, nullptr), 0);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  EXPECT_FALSE(HomeFileExists("griddata/DEL-1.grd"));
  EXPECT_FALSE(HomeFileExists("griddata/DEL-1.grd.1"));
  EXPECT_FALSE(HomeFileExists("griddata/DEL-1.grd.2"));
  // Exactly one forms-engine run is expected, and it is the authdelete job.
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("authdelete"));
  EXPECT_EQ(runs[0].spool,
            "SPOOL_MODE:FULL\r\nSTATUS:Deleted reference from both current and "
            "history\r\nDELETED_BY:admin\r\n"
            "Entry Time:01/01/1970 00:01:00\nReference:DEL-1\nReminder "
            "Count:0\nArchTable:\nArchField:\nArchValue:\n"
            "Route Name:Approval\nRoute Version:1\nState "
            "Number:1\nStateName:alice\nUsername:bob\nAction:Unknown\n"
            "Recipient Name:Alice Archer\nRecipient "
            "Email:alice@example.invalid\nChangeNeeded:0\nComment:\n"
            "USER1:\nUSER2:\nUSER3:\nUSER4:\nUSER5:\nUSER6:\nUSER7:\nUSER8:\n\f\n");
  // Besides the job's own spool, the log spool file in the home directory also receives the
  // full-mode text.
  EXPECT_NE(HomeFile("log_authdelete.31420.spl").find("SPOOL_MODE:FULL"), std::string::npos);
}

// An entry that is not stored still produces a spool, but in the simple form. Only the reference,
// status and deleting user are written.
TEST_P(EntryDelete, DeleteOfAnAbsentEntryWritesTheSimpleSpool) {
  PutHomeFile("authdelete.def");
  // Making the job exit with 1 shows that a failing job is only logged and the delete still
  // returns 0.
  SetControl("[authdelete]\nexit=1\n");
  // The CR LF inside the reference is dropped, so "GONE\r\nSTATUS:x" is written as "GONESTATUS:x"
  // and cannot start a header line of its own. A null user is written as "Unknown user".
  EXPECT_EQ(DeleteAuthEntry("GONE\r\nSTATUS:x", nullptr, nullptr), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(
      runs[0].spool,
      "SPOOL_MODE:SIMPLE\r\nREFERENCE:GONESTATUS:x\r\n"
      "STATUS:Deleted reference from both current and history\r\nDELETED_BY:Unknown user\r\n");
  EXPECT_NE(Log().find("Error running plendra on authdelete.def"), std::string::npos);
}

// When deleting from the current table fails, the history row and the grid file must stay.
TEST_P(EntryDelete, FailedDeleteKeepsHistoryAndGridFiles) {
  AuthEntry e = At(1, "DEL-2");
  ASSERT_EQ(ODBCAddAuthHistory(&e), 0);
  WriteFileBytes(home_ + "griddata/DEL-2.grd", "g");
  // Dropping the current table makes its deletion fail.
  ASSERT_TRUE(db_->Exec("DROP TABLE QUORV"));
  EXPECT_EQ(DeleteAuthEntry("DEL-2", nullptr, nullptr), -1) << "a failed deletion is told";
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 1);
  EXPECT_TRUE(HomeFileExists("griddata/DEL-2.grd"));
  // The simple spool is still written, and its status carries the failure's code. With no
  // authdelete.def in the home directory, no job runs.
  EXPECT_EQ(
      HomeFile("authdelete.31420.spl"),
      "SPOOL_MODE:SIMPLE\r\nREFERENCE:DEL-2\r\nSTATUS:Failed deletion in current auths with -1\r\n"
      "DELETED_BY:Unknown user\r\n");
  EXPECT_TRUE(Runs().empty());  // no authdelete.def
}

// Here the current row is removed but the history deletion fails. The call returns -1, and the
// status names both outcomes with the code.
TEST_P(EntryDelete, AFailedHistoryDeletionIsToldWithItsCode) {
  AuthEntry e = At(1, "DEL-3");
  ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0);
  ASSERT_TRUE(db_->Exec("DROP TABLE AUTHHIST"));
  EXPECT_EQ(DeleteAuthEntry("DEL-3", nullptr, nullptr), -1);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_NE(HomeFile("authdelete.31420.spl")
                .find("STATUS:Deleted from current, but failed in history with -1\r\n"),
            std::string::npos);
}

// The same tests run for each dialect that the store can start.
INSTANTIATE_TEST_SUITE_P(Dialects, EntryDelete, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
