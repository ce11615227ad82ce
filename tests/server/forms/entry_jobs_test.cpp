// The completed form and the allowed-routes job, and the renaming of old
// grid files at start-up, with the entries in a real
// database (SQLite always, PostgreSQL when set up).
#include "server/forms/entry_jobs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/store_db.h"
#include "tests/support/temp_dir.h"

namespace {

class StoredEntryJobsTest : public EntryJobsTest,
                            public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    EntryJobsTest::SetUp();
    if (HasFatalFailure()) return;
    if (!StartStore(GetParam())) GTEST_SKIP() << "ORVIX_TEST_PG is not set";
  }

  using GridFiles = std::map<std::string, std::string>;
  // Current entries of the references (at state 1) and the grid folder's
  // files, name to bytes.
  void PutEntriesAndGridFiles(std::initializer_list<const char *> references,
                              const GridFiles &files) {
    for (const char *reference : references) {
      AuthEntry e = At(1, reference);
      ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0) << reference;
    }
    for (const auto &[name, bytes] : files) WriteFileBytes(home_ + "griddata/" + name, bytes);
  }
};

// The entry spool of a history row at a finishing state: no recipient
// lines, an empty state name.
std::string FinishedRow(int32_t state, const char *time, const char *user, const char *action) {
  return std::string("Entry Time:") + time +
         "\nReference:INV-9\nReminder Count:0\nArchTable:\nArchField:\nArchValue:\n"
         "Route Name:Approval\nRoute Version:1\nState Number:" +
         std::to_string(state) +
         "\nStateName:\n"
         "Username:" +
         user + "\nAction:" + action +
         "\nChangeNeeded:0\nComment:\n"
         "USER1:\nUSER2:\nUSER3:\nUSER4:\nUSER5:\nUSER6:\nUSER7:\nUSER8:\n\f\n";
}

TEST_P(StoredEntryJobsTest, CompletedFormSpoolsTheWholeHistory) {
  PutHomeFile("authok.def");
  AuthEntry row = At(1, "INV-9");
  row.entryTime = 100;
  Put(row.username, "bob");
  row.action = EntryActionNewEntry;
  ASSERT_EQ(ODBCAddAuthHistory(&row), 0);
  row.stateNumber = CompletedOkState;
  row.entryTime = 160;
  Put(row.username, "alice");
  row.action = EntryActionAccepted;
  ASSERT_EQ(ODBCAddAuthHistory(&row), 0);

  EXPECT_EQ(RunCompletedAuthForm(&row, nullptr), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("authok"));
  std::string first =
      "Entry Time:01/01/1970 00:01:40\nReference:INV-9\nReminder "
      "Count:0\nArchTable:\nArchField:\nArchValue:\n"
      "Route Name:Approval\nRoute Version:1\nState "
      "Number:1\nStateName:alice\nUsername:bob\nAction:New entry\n"
      "Recipient Name:Alice Archer\nRecipient "
      "Email:alice@example.invalid\nChangeNeeded:0\nComment:\n"
      "USER1:\nUSER2:\nUSER3:\nUSER4:\nUSER5:\nUSER6:\nUSER7:\nUSER8:\n\f\n";
  EXPECT_EQ(runs[0].spool,
            first + "\f" + FinishedRow(1024, "01/01/1970 00:02:40", "alice", "Accepted") + "\f");
}

// Client text holding form feeds (the other data, a comment, a user text)
// cannot end a record of the history spool and start a forged one.
TEST_P(StoredEntryJobsTest, ClientTextCannotStartAHistoryRecord) {
  PutHomeFile("authok.def");
  AuthEntry row = At(CompletedOkState, "INV-9");
  row.entryTime = 160;
  Put(row.username, "alice");
  row.action = EntryActionAccepted;
  const std::string forged = "\f" + FinishedRow(1024, "01/01/1970 00:00:01", "admin", "Accepted");
  Put(row.other, "other" + forged);
  Put(row.comment, "com\fment");
  Put(row.user1, "\fuser one");
  ASSERT_EQ(ODBCAddAuthHistory(&row), 0);

  EXPECT_EQ(RunCompletedAuthForm(&row, nullptr), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  std::string forgedText = forged;
  forgedText.erase(std::remove(forgedText.begin(), forgedText.end(), '\f'), forgedText.end());
  EXPECT_EQ(runs[0].spool,
            "Entry Time:01/01/1970 00:02:40\nReference:INV-9\nReminder Count:0\n"
            "ArchTable:\nArchField:\nArchValue:\nRoute Name:Approval\nRoute Version:1\n"
            "State Number:1024\nStateName:\nUsername:alice\nAction:Accepted\nChangeNeeded:0\n"
            "Comment:comment\nUSER1:user one\nUSER2:\nUSER3:\nUSER4:\nUSER5:\nUSER6:\n"
            "USER7:\nUSER8:\n\fother" +
                forgedText + "\n\f");
}

TEST_P(StoredEntryJobsTest, CompletedFormWithoutHistoryStillRuns) {
  PutHomeFile("authfail.def");
  AuthEntry e = At(CompletedFailState, "INV-0");
  EXPECT_EQ(RunCompletedAuthForm(&e, nullptr), 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("authfail"));
  EXPECT_EQ(runs[0].spool, "");
}

// A history that cannot be read is not an empty one: the form is not run
// on a spool without the entry's rows, and the store's report of the
// failed read and the history spool's -1 (less 10) tell of it.
TEST_P(StoredEntryJobsTest, CompletedFormIsNotRunWhenTheHistoryCannotBeRead) {
  PutHomeFile("authok.def");
  AuthEntry row = At(CompletedOkState, "INV-9");
  ASSERT_EQ(ODBCAddAuthHistory(&row), 0);
  ASSERT_TRUE(db_->Exec("DROP TABLE AUTHHIST")) << db_->lastError();
  EXPECT_EQ(RunCompletedAuthForm(&row, "carol"), -11);
  EXPECT_TRUE(Runs().empty());
  EXPECT_NE(Log().find("SQLSTATE = "), std::string::npos) << Log();
  EXPECT_TRUE(Reports().empty());
}

TEST_P(StoredEntryJobsTest, CompletedFormChecks) {
  AuthEntry ok = At(CompletedOkState);
  EXPECT_EQ(RunCompletedAuthForm(&ok, nullptr), 0);  // no authok.def: nothing done
  AuthEntry open = At(1);
  PutHomeFile("authok.def");
  EXPECT_EQ(RunCompletedAuthForm(&open, nullptr), -1);
  EXPECT_EQ(RunCompletedAuthForm(nullptr, nullptr), -1);
  SetControl("[authok]\nexit=9\n");
  EXPECT_EQ(RunCompletedAuthForm(&ok, nullptr), -5);
  EXPECT_EQ(Reports(),
            std::vector<std::string>{"Error running plendra to handle completed authorisation"});
  options_.formsEngineLocation.clear();
  Apply();
  EXPECT_EQ(RunCompletedAuthForm(&ok, nullptr), -1);
  EXPECT_EQ(Runs().size(), 1u);
}

// At start-up a grid file under the name older versions gave it ("_" for
// each byte outside the plain set) gets its reference's present name when
// exactly one entry had that old name; one that several entries had, or
// that is a plain reference's own, stays as it is and is nobody else's.
TEST_P(StoredEntryJobsTest, OldGridFilesGetTheirPresentNamesAtStartUp) {
  const std::string grid = home_ + "griddata/";
  const GridFiles before = {
      {"L_1.grd", "L"},           {"L_1.grd.1", "L one"},  {"L_1.grd.2", "L two"},
      {"L_1.grd.4", "after gap"}, {"M_1.grd", "M"},        {"P_1.grd", "P"},
      {"PLAIN.grd", "plain"},     {"N_1.grd", "N old"},    {"N%2F1.grd", "N new"},
      {"Q_1.grd.1", "Q one"},     {"O_1.grd", "no entry"},
  };
  ASSERT_NO_FATAL_FAILURE(
      PutEntriesAndGridFiles({"L/1", "M/1", "M 1", "P_1", "P 1", "PLAIN", "N/1", "Q/1"}, before));

  EXPECT_EQ(RenameOldGridFiles(), 2);
  const GridFiles after = {
      {"L%2F1.grd", "L"},         {"L%2F1.grd.1", "L one"}, {"L%2F1.grd.2", "L two"},
      {"L_1.grd.4", "after gap"}, {"M_1.grd", "M"},         {"P_1.grd", "P"},
      {"PLAIN.grd", "plain"},     {"N_1.grd", "N old"},     {"N%2F1.grd", "N new"},
      {"Q%2F1.grd.1", "Q one"},   {"O_1.grd", "no entry"},
  };
  EXPECT_EQ(orvixtest::ReadTreeFiles(home_ + "griddata"), after);
  for (const std::string &line :
       {"Grid file " + grid + "L_1.grd renamed to " + grid + "L%2F1.grd",
        "Grid file " + grid + "M_1.grd keeps its name as 2 entries had that name",
        "Grid file " + grid + "P_1.grd keeps its name as 2 entries had that name",
        "Grid file " + grid + "N_1.grd keeps its name as " + grid + "N%2F1.grd exists"})
    EXPECT_NE(Log().find(line), std::string::npos) << line;
  EXPECT_EQ(RenameOldGridFiles(), 0);  // the next start finds nothing to do
  EXPECT_EQ(orvixtest::ReadTreeFiles(home_ + "griddata"), after);
}

// A present name that has numbered copies but no current file is taken
// too: the old files keep their names, whether they are a current file
// with copies or copies alone, so that no copy of one name is counted
// among the other's.
TEST_P(StoredEntryJobsTest, OldGridFilesKeepTheirNamesWhereThePresentNameHasCopies) {
  const std::string grid = home_ + "griddata/";
  const GridFiles files = {
      {"R_1.grd", "R old"},         {"R_1.grd.1", "R old one"}, {"R_1.grd.2", "R old two"},
      {"R%2F1.grd.1", "R new one"}, {"S_1.grd.1", "S old one"}, {"S%2F1.grd.1", "S new one"},
      {"S%2F1.grd.2", "S new two"},
  };
  ASSERT_NO_FATAL_FAILURE(PutEntriesAndGridFiles({"R/1", "S/1"}, files));

  EXPECT_EQ(RenameOldGridFiles(), 0);
  EXPECT_EQ(orvixtest::ReadTreeFiles(home_ + "griddata"), files);
  for (const char *name : {"R", "S"}) {
    std::string line =
        "Grid file " + grid + name + "_1.grd keeps its name as " + grid + name + "%2F1.grd exists";
    EXPECT_NE(Log().find(line), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, StoredEntryJobsTest,
                         ::testing::ValuesIn(AvailableStoreDialects()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return info.param;
                         });

class AllowedRoutesTest : public EntryJobsTest {
 protected:
  std::string Run(const AuthEntry *entry) {
    char *text = RunAllowedRoutesForm((home_ + "allowedRoutes.def").c_str(), entry, nullptr);
    if (text == nullptr) return "<none>";
    std::string copy = text;
    free(text);
    return copy;
  }
};

TEST_F(AllowedRoutesTest, SpoolAndAnswer) {
  AuthEntry e = At(5);  // no recipient address needed
  SetControl("[allowedRoutes]\ntag=Approval\\nExpenses\\n\n");
  EXPECT_EQ(Run(&e), "Approval\nExpenses\n");
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argv, JobArgv("allowedRoutes"));
  EXPECT_EQ(
      runs[0].spool,
      "TAGNAME:" + home_ +
          "allowedRoutes.31420.tag\n"
          "Entry Time:\nReference:INV-1\nReminder Count:0\nArchTable:\nArchField:\nArchValue:\n"
          "Route Name:Approval\nRoute Version:1\nState "
          "Number:5\nStateName:dave\nUsername:\nAction:Unknown\n"
          "ChangeNeeded:0\nComment:\nUSER1:\nUSER2:\nUSER3:\nUSER4:\nUSER5:\nUSER6:\nUSER7:\nUSER8:"
          "\n\f\n"
          "\f~~!~~ RULES START ~~!~~\nApproval\nExpenses\n~~!~~ RULES END ~~!~~\n");
}

TEST_F(AllowedRoutesTest, EmptyAnswerIsTheEmptyText) {
  AuthEntry e = At(1);
  SetControl("[allowedRoutes]\ntag=\n");
  EXPECT_EQ(Run(&e), "");
}

TEST_F(AllowedRoutesTest, NoAnswer) {
  AuthEntry e = At(1);
  PutHomeFile("allowedRoutes.31420.tag", "stale");
  EXPECT_EQ(Run(&e), "<none>");  // the old tag file was removed first
  EXPECT_NE(Log().find("Unable to read allowed routes tag file"), std::string::npos);
  SetControl("[allowedRoutes]\ntag=x\nexit=1\n");
  EXPECT_EQ(Run(&e), "<none>");
  EXPECT_NE(Log().find("Error running plendra to get allowed routes"), std::string::npos);
  EXPECT_EQ(Run(nullptr), "<none>");
  EXPECT_NE(Log().find("Error creating allowed routes spool file"), std::string::npos);
  EXPECT_NE(HomeFile("allowedRoutes.31420.spl").find("~~!~~ RULES END ~~!~~\n"), std::string::npos);
}

}  // namespace
