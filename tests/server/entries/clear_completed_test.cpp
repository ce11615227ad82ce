// Clearing completed entries, with the entries in a real database (SQLite
// always, PostgreSQL when set up), the forms-engine stand-in making the
// record of their history and the audit store recording the run.
#include "server/entries/clear_completed.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "tests/server/entries/entry_life_fixture.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/server/forms/forms_fixture.h"
#include "tests/support/store_db.h"

namespace {

// The entry spool of a history row at a finishing state (no recipient
// lines, an empty state name; the grid file while it is there), then the
// form feed that ends each row.
std::string HistoryRow(const std::string &reference, int32_t state, const char *time,
                       const char *action) {
  return "Entry Time:" + std::string(time) + "\nReference:" + reference +
         "\nReminder Count:0\nArchTable:\nArchField:\nArchValue:\nRoute Name:Approval\nRoute "
         "Version:1\n"
         "State Number:" +
         std::to_string(state) + "\nStateName:\nUsername:alice\nAction:" + action +
         "\nChangeNeeded:0\nGridFileName:" + GetGridFileName(reference.c_str()) +
         "\nComment:\nUSER1:\nUSER2:\nUSER3:\nUSER4:\nUSER5:\nUSER6:\nUSER7:\nUSER8:\n\f\n\f";
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class ClearCompleted : public EntryLifeTest {
 protected:
  int Clear(uint32_t cutoff) { return StartClearCompleted(cutoff, nullptr, nullptr); }
  // Two completed entries (INV-A with a grid file) cleared at 300 while
  // the forms engine's run drops the table: the clearing's result.
  int ClearWhileATableGoes(const char *table);

  // A current row at the state and time, with one history row at each of
  // the times (the last at the state, the others at state 1024 too).
  void Put(const std::string &reference, int32_t state, uint32_t time,
           std::vector<uint32_t> history = {}) {
    AuthEntry e = At(state, reference.c_str());
    e.entryTime = time;
    ::Put(e.username, "alice");
    e.action = EntryActionAccepted;
    ASSERT_EQ(ODBCInsertAuthEntry("QUORV", &e), 0) << Log();
    for (uint32_t t : history) {
      e.entryTime = t;
      ASSERT_EQ(ODBCAddAuthHistory(&e), 0) << Log();
    }
  }
  void PutGridFiles(const std::string &reference, std::vector<std::string> suffixes) {
    for (const std::string &s : suffixes)
      WriteFileBytes(GetGridFileName(reference.c_str()) + s, "grid");
  }
  std::vector<std::string> Current() {
    return db_->Column("SELECT reference FROM QUORV ORDER BY reference");
  }
  std::vector<std::string> History() {
    return db_->Column("SELECT reference FROM AUTHHIST ORDER BY reference, entryTime");
  }
  std::string Spool() { return ReadFileBytes(home_ + "authhistory.spl"); }
};

TEST_P(ClearCompleted, NothingChosenMeansNothingDoneAndNoSpool) {
  PutHomeFile("authhistory.def");
  Put("OPEN", 2, 100, {100});
  Put("LATER", CompletedOkState, 400, {400});
  Put("QUERIED", CompletedOkState + QueryStateFlag, 100, {100});
  EXPECT_EQ(Clear(300), 0);
  EXPECT_EQ(Current(), (std::vector<std::string>{"LATER", "OPEN", "QUERIED"}));
  EXPECT_EQ(History().size(), 3u);
  EXPECT_FALSE(Exists(home_ + "authhistory.spl"));
  EXPECT_TRUE(Runs().empty());
  std::vector<AuditRecord> audits = Audits();
  ASSERT_EQ(audits.size(), 2u);
  EXPECT_EQ(audits[0].action, 103);
  EXPECT_EQ(audits[0].subAction, "ClearCompleted");
  EXPECT_EQ(audits[0].message, "Starting clear complete process");
  EXPECT_EQ(audits[1].action, 9);
  EXPECT_EQ(audits[1].message, "Clear complete process ended with nothing to clear");
  EXPECT_EQ(audits[1].xml, "<CLEARCOUNT>0</CLEARCOUNT>");
}

TEST_P(ClearCompleted, ChosenEntriesLeaveWithTheirHistoryAndGridFilesAfterTheRecordIsMade) {
  PutHomeFile("authhistory.def");
  Put("INV-A", CompletedOkState, 100, {60, 100});
  Put("INV-B", CompletedFailState, 300, {300});
  Put("INV-C", CompletedOkState, 301, {301});
  PutGridFiles("INV-A", {"", ".1", ".2", ".3"});
  PutGridFiles("INV-B", {"", ".1", ".3"});  // a gap: ".3" is never reached
  PutGridFiles("INV-C", {""});

  EXPECT_EQ(Clear(300), 0) << Log();
  EXPECT_EQ(Current(), std::vector<std::string>{"INV-C"});
  EXPECT_EQ(History(), std::vector<std::string>{"INV-C"});
  const std::string a = GetGridFileName("INV-A"), b = GetGridFileName("INV-B");
  for (const std::string &gone : {a, a + ".1", a + ".2", a + ".3", b, b + ".1"})
    EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_TRUE(Exists(b + ".3"));
  EXPECT_TRUE(Exists(GetGridFileName("INV-C")));

  auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].job, "authhistory");
  EXPECT_EQ(runs[0].argv,
            (std::vector<std::string>{engine_, "-z1", "-l" + home_ + "authhistory.log",
                                      home_ + "authhistory.def", home_ + "authhistory.spl"}));
  const std::string expected = HistoryRow("INV-A", 1024, "01/01/1970 00:01:00", "Accepted") +
                               HistoryRow("INV-A", 1024, "01/01/1970 00:01:40", "Accepted") +
                               HistoryRow("INV-B", 2048, "01/01/1970 00:05:00", "Accepted");
  EXPECT_EQ(runs[0].spool, expected);
  EXPECT_EQ(Spool(), expected) << "the spool stays after the run";
  std::vector<AuditRecord> audits = Audits();
  ASSERT_EQ(audits.size(), 2u);
  EXPECT_EQ(audits[1].action, 9);
  EXPECT_EQ(audits[1].message, "Clear complete process ended in success");
  EXPECT_EQ(audits[1].xml, "<CLEARCOUNT>2</CLEARCOUNT>");
}

// A cleared entry with a document identifier is recorded as deleted, as a
// deleted entry is, and loses its pair; one without is not recorded.
TEST_P(ClearCompleted, ClearedDocumentsAreRecordedAsDeletedAndLoseTheirPairs) {
  PutHomeFile("authhistory.def");
  Put("INV-A", CompletedOkState, 100, {100});
  Put("INV-B", CompletedFailState, 200, {200});
  Put("INV-C", CompletedOkState, 150, {150});
  Put("KEEP", 2, 100, {100});
  for (const char *reference : {"INV-A", "INV-C", "KEEP"})
    ASSERT_TRUE(db_->Exec(std::string("INSERT INTO AUTHGUID(AUTHREF, DocGUID) VALUES('") +
                          reference + "', '{" + reference + "}')"))
        << db_->lastError();
  EXPECT_EQ(Clear(300), 0) << Log();
  EXPECT_EQ(Current(), std::vector<std::string>{"KEEP"});
  EXPECT_EQ(db_->Column("SELECT AUTHREF FROM AUTHGUID"), std::vector<std::string>{"KEEP"});
  std::vector<AuditRecord> audits = Audits();
  ASSERT_EQ(audits.size(), 4u);
  EXPECT_EQ(audits[0].message, "Starting clear complete process");
  // In the order the deletes run: the tree's root INV-B first (no
  // identifier), then INV-A, then INV-C.
  EXPECT_EQ(audits[1].action, 2);
  EXPECT_EQ(audits[1].message, "Delete on entry INV-A");
  EXPECT_EQ(audits[1].guid, "{INV-A}");
  EXPECT_EQ(audits[2].action, 2);
  EXPECT_EQ(audits[2].message, "Delete on entry INV-C");
  EXPECT_EQ(audits[3].action, 9);
  EXPECT_EQ(audits[3].xml, "<CLEARCOUNT>3</CLEARCOUNT>");
}

// With more entries at the cut-off time than one run takes, the entries
// that go are exactly those whose history went to the spool.
// A cleared entry takes its own grid files only, also when older versions
// gave its reference and an open entry's one name.
TEST_P(ClearCompleted, ClearingTakesNoOtherEntrysGridFiles) {
  Put("G/1", CompletedOkState, 100, {100});
  Put("G 1", 2, 100, {100});
  Put("G_1", 2, 100, {100});
  for (const char *reference : {"G/1", "G 1", "G_1"})
    for (const char *suffix : {"", ".1"})
      WriteFileBytes(GetGridFileName(reference) + suffix, reference);
  EXPECT_EQ(Clear(300), 0) << Log();
  EXPECT_EQ(Current(), (std::vector<std::string>{"G 1", "G_1"}));
  EXPECT_FALSE(Exists(GetGridFileName("G/1")));
  EXPECT_FALSE(Exists(GetGridFileName("G/1") + ".1"));
  for (const char *reference : {"G 1", "G_1"})
    for (const char *suffix : {"", ".1"})
      EXPECT_EQ(ReadFileBytes(GetGridFileName(reference) + suffix), reference) << suffix;
}

TEST_P(ClearCompleted, EqualTimesAtTheCutOffRemoveOnlyWhatWasSpooled) {
  PutHomeFile("authhistory.def");
  options_.clearCompletedMax = 2;
  Apply();
  for (const char *r : {"T-1", "T-2", "T-3", "T-4", "T-5"}) Put(r, CompletedOkState, 500, {500});
  ASSERT_EQ(Clear(500), 0) << Log();
  std::vector<std::string> left = Current();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(History(), left) << "every entry left has its history, and no other history is left";
  const std::string spool = Spool();
  for (const char *r : {"T-1", "T-2", "T-3", "T-4", "T-5"}) {
    bool spooled = spool.find(std::string("Reference:") + r + "\n") != std::string::npos;
    bool kept = std::find(left.begin(), left.end(), r) != left.end();
    EXPECT_NE(spooled, kept) << r << ": an entry goes exactly when its history was spooled";
  }
}

// The rows to delete are the references collected at the start, not a new
// selection: an older completed entry that appears while the record is
// made (the auth file server's other clients are not stopped by the
// database) is neither deleted nor robbed of its history.
StoreDatabase *g_writer = nullptr;
int EngineThatAnotherWriterOvertakes(const std::vector<std::string> &, int,
                                     ProcessOutcome *outcome) {
  g_writer->Exec(
      "INSERT INTO QUORV(routeName, routeVersion, stateNumber, reference, entryTime) VALUES "
      "('Approval', 1, 1024, 'LATE', 10)");
  g_writer->Exec(
      "INSERT INTO AUTHHIST(routeName, routeVersion, stateNumber, reference, entryTime) VALUES "
      "('Approval', 1, 1024, 'LATE', 10)");
  outcome->end = ProcessExited;
  outcome->exitStatus = 0;
  return 0;
}

TEST_P(ClearCompleted, AnEntryCompletedMeanwhileIsNotDeletedWithoutItsHistory) {
  PutHomeFile("authhistory.def");
  options_.clearCompletedMax = 2;
  Apply();
  Put("OLD-1", CompletedOkState, 100, {100});
  Put("OLD-2", CompletedOkState, 200, {200});
  g_writer = db_.get();
  SetProcessRunner(EngineThatAnotherWriterOvertakes);
  ASSERT_EQ(Clear(300), 0) << Log();
  SetProcessRunner(nullptr);
  EXPECT_EQ(Current(), std::vector<std::string>{"LATE"});
  EXPECT_EQ(History(), std::vector<std::string>{"LATE"});
  EXPECT_EQ(Audits().back().xml, "<CLEARCOUNT>2</CLEARCOUNT>");
}

// The deletes run in one transaction: when one of them fails, every
// chosen entry keeps its rows and grid files. The table a delete needs is
// taken away while the engine makes the record.
std::string g_dropped;
int EngineWhileATableGoes(const std::vector<std::string> &, int, ProcessOutcome *outcome) {
  g_writer->Exec("DROP TABLE " + g_dropped);
  outcome->end = ProcessExited;
  outcome->exitStatus = 0;
  return 0;
}

int ClearCompleted::ClearWhileATableGoes(const char *table) {
  PutHomeFile("authhistory.def");
  Put("INV-A", CompletedOkState, 100, {90, 100});
  Put("INV-B", CompletedFailState, 200, {200});
  PutGridFiles("INV-A", {""});
  g_writer = db_.get();
  g_dropped = table;
  SetProcessRunner(EngineWhileATableGoes);
  int result = Clear(300);
  SetProcessRunner(nullptr);
  return result;
}

TEST_P(ClearCompleted, AFailedHistoryDeleteDeletesNothing) {
  EXPECT_EQ(ClearWhileATableGoes("AUTHHIST"), -16) << Log();
  EXPECT_EQ(Current(), (std::vector<std::string>{"INV-A", "INV-B"}));
  EXPECT_TRUE(Exists(GetGridFileName("INV-A")));
  std::vector<AuditRecord> audits = Audits();
  ASSERT_EQ(audits.size(), 2u);
  EXPECT_EQ(audits[1].action, 104);
  EXPECT_EQ(audits[1].message, "Clear complete process ended with fail code -6");
}

TEST_P(ClearCompleted, AFailedCurrentDeletePutsTheHistoryBack) {
  EXPECT_EQ(ClearWhileATableGoes("QUORV"), -17) << Log();
  EXPECT_EQ(History(), (std::vector<std::string>{"INV-A", "INV-A", "INV-B"}))
      << "the history deletes are rolled back with the failed current delete";
  EXPECT_TRUE(Exists(GetGridFileName("INV-A")));
  std::vector<AuditRecord> audits = Audits();
  ASSERT_EQ(audits.size(), 2u);
  EXPECT_EQ(audits[1].action, 104);
  EXPECT_EQ(audits[1].message, "Clear complete process ended with fail code -7");
}

TEST_P(ClearCompleted, NoRecordMeansNoDeletion) {
  struct Case {
    const char *what;
    bool engine;
    std::string control;
  } cases[] = {
      {"the engine fails", true, "[authhistory]\nexit=3\n"},
      {"no engine to make the record", false, ""},
  };
  PutHomeFile("authhistory.def");
  Put("INV-A", CompletedOkState, 100, {100});
  PutGridFiles("INV-A", {"", ".1"});
  for (const Case &c : cases) {
    ClearAudits();
    options_.formsEngineLocation = c.engine ? engine_ : "";
    Apply();
    SetControl(c.control);
    EXPECT_EQ(Clear(300), -18) << c.what;
    EXPECT_EQ(Current(), std::vector<std::string>{"INV-A"}) << c.what;
    EXPECT_EQ(History(), std::vector<std::string>{"INV-A"}) << c.what;
    EXPECT_TRUE(Exists(GetGridFileName("INV-A") + ".1")) << c.what;
    std::vector<AuditRecord> audits = Audits();
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(audits[1].action, 104);
    EXPECT_EQ(audits[1].message, "Clear complete process ended with fail code -8");
  }
  EXPECT_NE(Log().find("ClearCompletedEntries:Error during running plendra for authhistory"),
            std::string::npos);
}

TEST_P(ClearCompleted, ASpoolThatCannotBeMadeKeepsEveryRow) {
  PutHomeFile("authhistory.def");
  Put("INV-A", CompletedOkState, 100, {100});
  ASSERT_EQ(mkdir((home_ + "authhistory.spl").c_str(), 0755), 0);
  EXPECT_EQ(Clear(300), -15);
  EXPECT_EQ(Current(), std::vector<std::string>{"INV-A"});
  EXPECT_EQ(History(), std::vector<std::string>{"INV-A"});
  EXPECT_TRUE(Runs().empty());
  EXPECT_NE(Log().find("ClearCompletedEntries:Unable to create spool file"), std::string::npos);
}

TEST_P(ClearCompleted, WithoutADefinitionTheRowsGoAndTheSpoolStaysEmpty) {
  Put("INV-A", CompletedOkState, 100, {100});
  PutGridFiles("INV-A", {""});
  EXPECT_EQ(Clear(300), 0);
  EXPECT_TRUE(Current().empty());
  EXPECT_TRUE(History().empty());
  EXPECT_FALSE(Exists(GetGridFileName("INV-A")));
  EXPECT_TRUE(Exists(home_ + "authhistory.spl"));
  EXPECT_EQ(Spool(), "");
  EXPECT_TRUE(Runs().empty());
}

// References that differ only in case are one entry to the database: they
// count once, and every row of either spelling is spooled and removed.
TEST_P(ClearCompleted, ReferencesDifferingInCaseCountOnce) {
  PutHomeFile("authhistory.def");
  Put("Ref-A", CompletedOkState, 100, {90});
  Put("REF-a", CompletedOkState, 110, {95});
  Put("Keep-B", 3, 100, {100});
  EXPECT_EQ(Clear(300), 0) << Log();
  EXPECT_EQ(Current(), std::vector<std::string>{"Keep-B"});
  EXPECT_EQ(History(), std::vector<std::string>{"Keep-B"});
  EXPECT_EQ(Audits().back().xml, "<CLEARCOUNT>1</CLEARCOUNT>");
  const std::string spool = Spool();
  EXPECT_NE(spool.find("Reference:Ref-A\n"), std::string::npos);
  EXPECT_NE(spool.find("Reference:REF-a\n"), std::string::npos);
  EXPECT_EQ(spool.find("Keep-B"), std::string::npos);
}

TEST_P(ClearCompleted, ARunTakesAtMostTheMaximumOldestFirst) {
  options_.clearCompletedMax = 3;
  Apply();
  Put("N-4", CompletedOkState, 40);
  Put("N-2", CompletedOkState, 20);
  Put("N-1", CompletedFailState, 10);
  Put("N-3", CompletedOkState, 30);
  EXPECT_EQ(Clear(100), 0);
  EXPECT_EQ(Current(), std::vector<std::string>{"N-4"});
  EXPECT_EQ(Clear(100), 0);
  EXPECT_TRUE(Current().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, ClearCompleted, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
