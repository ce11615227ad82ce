// Importing the old auth files into QUORV and AUTHHIST, on each database.
#include "server/store/auth_import.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "tests/support/commit_refusal.h"
#include "tests/support/entry_image.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using orvixtest::AuthFileBytes;
using orvixtest::EntryFields;
using orvixtest::EntryImage;

// Record n has stateNumber 3 for odd n and 1024 for even n, plus its own reference REF-n,
// archValue AVn and entryTime 1500000000 + n; user texts two to seven stay unset.
EntryFields Numbered(int n) {
  EntryFields f;
  f.routeName = "Invoices";
  f.routeVersion = 2;
  f.stateNumber = n % 2 ? 3 : 1024;
  f.reference = "REF-" + std::to_string(n);
  f.entryTime = 1500000000u + uint32_t(n);
  f.status = 0x10000;
  f.numRemindersSent = 1;
  f.archTable = "AT";
  f.archField = "AF";
  f.archValue = "AV" + std::to_string(n);
  f.docRef = "doc";
  f.other = "other text";
  f.changeNeeded = 1;
  f.comment = "comment";
  f.user[0] = "first";
  f.user[7] = "eighth";
  f.username = "bob";
  f.action = 7;
  return f;
}

class AuthImport : public StoreTest {
 protected:
  // Returns early when the base fixture skipped this dialect or failed, so no store is started;
  // otherwise it starts the store and requires the temporary home directory to exist.
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartStore();
    ASSERT_TRUE(home_.Made());
  }
  // The slash matters because the importer appends file names to this prefix, as the logged paths
  // show.
  std::string Home() const { return home_.Path() + "/"; }
  void WriteFile(const char *name, const std::string &bytes) {
    orvixtest::WriteWholeFile(Home() + name, bytes);
  }

  orvixtest::TempDir home_{"orvix-import-"};
};

TEST_P(AuthImport, EveryRecordBecomesARowAsItStands) {
  std::vector<std::string> current, history;
  // 250 current records and three history records numbered 1001 to 1003, with a 100-byte tail on
  // auth.dat.
  for (int n = 1; n <= 250; ++n) current.push_back(EntryImage(Numbered(n)));
  for (int n = 1; n <= 3; ++n) history.push_back(EntryImage(Numbered(1000 + n)));
  // A record cut short at the end is not imported.
  WriteFile("auth.dat", AuthFileBytes(3, current, std::string(100, 'x')));
  WriteFile("authhistory.dat", AuthFileBytes(3, history));
  ASSERT_EQ(ImportAuthFiles(Home().c_str()), 0) << Log();

  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 250);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 3);
  // Progress is logged at every hundredth current entry: 100 and 200 are named, 250 is not.
  EXPECT_EQ(CountInLog("Importing current entry 100"), 1u);
  EXPECT_EQ(CountInLog("Importing current entry 200"), 1u);
  EXPECT_EQ(CountInLog("Importing current entry 250"), 0u);
  // Record 7 is odd, so its row must show stateNumber 3, entryTime 1500000007 and archValue AV7.
  const std::string row = " FROM QUORV WHERE reference = 'REF-7'";
  EXPECT_EQ(db().Text("SELECT routeName" + row), "Invoices");
  EXPECT_EQ(db().Int("SELECT routeVersion" + row), 2);
  EXPECT_EQ(db().Int("SELECT stateNumber" + row), 3);
  EXPECT_EQ(db().Int("SELECT entryTime" + row), 1500000007);
  EXPECT_EQ(db().Int("SELECT status" + row), 0x10000) << "kept as it stands";
  EXPECT_EQ(db().Int("SELECT numRemindersSent" + row), 1);
  EXPECT_EQ(db().Text("SELECT archValue" + row), "AV7");
  EXPECT_EQ(db().Text("SELECT other" + row), "other text");
  EXPECT_EQ(db().Int("SELECT changeNeeded" + row), 1);
  EXPECT_EQ(db().Text("SELECT user1" + row), "first");
  EXPECT_EQ(db().Text("SELECT user8" + row), "eighth");
  EXPECT_EQ(db().Text("SELECT username" + row), "bob");
  EXPECT_EQ(db().Int("SELECT action" + row), 7);
  // History record 1002 is found by its entryTime 1500000000 + 1002.
  EXPECT_EQ(db().Text("SELECT reference FROM AUTHHIST WHERE entryTime = 1500001002"), "REF-1002");
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 0) << "no document identifiers";
}

// Each case starts with QUORV empty and both files removed. A missing file gives -1 and a file not
// at version 3 gives -2, whichever file it is, and QUORV must stay empty.
TEST_P(AuthImport, RefusesWhatItCannotImport) {
  const std::string one = AuthFileBytes(3, {EntryImage(Numbered(1))});
  struct Case {
    const char *what;
    std::string current;  // "" leaves auth.dat out
    std::string history;
    int result;
    const char *log;
    long long currentRows;
  } cases[] = {
      {"no auth.dat", "", one, -1, "ImportAuthFiles:Unable to open", 0},
      {"auth.dat of version 2", AuthFileBytes(2, {EntryImage(Numbered(1), 2)}), one, -2,
       "Unable to read version number or not version 3 file", 0},
      // The current entries go with the history file that failed.
      {"no authhistory.dat", one, "", -1, "ImportAuthFiles:Unable to open", 0},
      {"authhistory.dat of version 2", one, AuthFileBytes(2, {EntryImage(Numbered(1), 2)}), -2,
       "Unable to read version number or not version 3 file", 0},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(db().Exec("DELETE FROM QUORV"));
    unlink((Home() + "auth.dat").c_str());
    unlink((Home() + "authhistory.dat").c_str());
    if (!c.current.empty()) WriteFile("auth.dat", c.current);
    if (!c.history.empty()) WriteFile("authhistory.dat", c.history);
    EXPECT_EQ(ImportAuthFiles(Home().c_str()), c.result) << c.what;
    EXPECT_NE(Log().find(c.log), std::string::npos) << c.what;
    EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), c.currentRows) << c.what;
  }
}

TEST_P(AuthImport, AFailedInsertNamesItsRecordAndKeepsNothing) {
  // The second record's reference is one the table cannot take twice.
  ASSERT_TRUE(db().Exec("CREATE UNIQUE INDEX IX_TEST_UNIQUE ON QUORV (reference)"));
  // Record 1 appears twice, so the unique index added above rejects the second copy. The log names
  // it by reference and by its 1-based position, and the -2 run leaves even the first copy out.
  std::vector<std::string> records = {EntryImage(Numbered(1)), EntryImage(Numbered(1)),
                                      EntryImage(Numbered(2))};
  WriteFile("auth.dat", AuthFileBytes(3, records));
  WriteFile("authhistory.dat", AuthFileBytes(3, {}));
  EXPECT_EQ(ImportAuthFiles(Home().c_str()), -2);
  EXPECT_NE(Log().find("Error during adding entry >REF-1< entry number 2"), std::string::npos)
      << Log();
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
}

// A run that fails on the history file keeps none of the current entries
// either, so the run that follows it, once the file is mended, imports
// every record once; and a run after that adds nothing.
TEST_P(AuthImport, ARunThatFailsKeepsNothingAndARunAgainAddsNothing) {
  std::vector<std::string> current, history;
  for (int n = 1; n <= 3; ++n) current.push_back(EntryImage(Numbered(n)));
  // For n = 1 to 4, n % 2 + 1 gives REF-2, REF-1, REF-2, REF-1: two history records for each
  // reference.
  for (int n = 1; n <= 4; ++n) history.push_back(EntryImage(Numbered(n % 2 + 1)));
  WriteFile("auth.dat", AuthFileBytes(3, current));
  WriteFile("authhistory.dat", AuthFileBytes(2, {EntryImage(Numbered(1), 2)}));
  // The version-2 history fails the run with -2 after auth.dat has been read, and neither table
  // keeps a row.
  EXPECT_EQ(ImportAuthFiles(Home().c_str()), -2);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 0);

  WriteFile("authhistory.dat", AuthFileBytes(3, history));
  ASSERT_EQ(ImportAuthFiles(Home().c_str()), 0) << Log();
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 3);
  // Several history records of one reference are all taken.
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST WHERE reference = 'REF-1'"), 2);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST WHERE reference = 'REF-2'"), 2);

  // A third run finds every reference present and still returns 0, adding no row. Each skipped
  // reference is logged once per table, REF-2 included despite its two history records, and the
  // counts of left-out records are given per file.
  ASSERT_EQ(ImportAuthFiles(Home().c_str()), 0) << Log();
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 3);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 4);
  for (const char *line : {"ImportAuthFiles:Reference >REF-1< is in QUORV already",
                           "ImportAuthFiles:Reference >REF-3< is in QUORV already",
                           "ImportAuthFiles:Reference >REF-2< is in AUTHHIST already"})
    EXPECT_EQ(CountInLog(line), 1u) << line;
  EXPECT_EQ(CountInLog("ImportAuthFiles:3 records of " + Home() + "auth.dat left out"), 1u);
  EXPECT_EQ(CountInLog("ImportAuthFiles:4 records of " + Home() + "authhistory.dat left out"), 1u);
}

// A reference a table holds already, in whatever case, keeps its rows as
// they are and gets none from the file; the others are imported, and
// references stay as they are (never made unique).
TEST_P(AuthImport, AReferenceInTheTableAlreadyIsNotImportedAgain) {
  // The existing row is lowercase ref-2 with stateNumber 7. Because of it the file's REF-2 is
  // skipped in both tables, while both REF-3 records of auth.dat go into QUORV.
  AuthEntry kept = MakeEntry("ref-2");
  kept.stateNumber = 7;
  ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &kept));
  ASSERT_EQ(0, ODBCInsertAuthEntry("AUTHHIST", &kept));
  EntryFields twin = Numbered(3);
  twin.comment = "the same reference twice";
  WriteFile("auth.dat", AuthFileBytes(3, {EntryImage(Numbered(1)), EntryImage(Numbered(2)),
                                          EntryImage(Numbered(3)), EntryImage(twin)}));
  WriteFile("authhistory.dat",
            AuthFileBytes(3, {EntryImage(Numbered(2)), EntryImage(Numbered(3))}));
  ASSERT_EQ(ImportAuthFiles(Home().c_str()), 0) << Log();
  EXPECT_EQ(db().Column("SELECT reference FROM QUORV ORDER BY reference"),
            (std::vector<std::string>{"REF-1", "ref-2", "REF-3", "REF-3"}));
  EXPECT_EQ(db().Int("SELECT stateNumber FROM QUORV WHERE reference = 'ref-2'"), 7);
  EXPECT_EQ(db().Column("SELECT reference FROM AUTHHIST ORDER BY reference"),
            (std::vector<std::string>{"ref-2", "REF-3"}));
  EXPECT_EQ(CountInLog("ImportAuthFiles:Reference >REF-2< is in QUORV already"), 1u) << Log();
  EXPECT_EQ(CountInLog("ImportAuthFiles:Reference >REF-2< is in AUTHHIST already"), 1u);
}

// A commit that fails (a deferred constraint refuses the history rows at
// commit, or a program reading the SQLite file holds it) keeps nothing
// either, and the next run imports the files.
TEST_P(AuthImport, ACommitThatFailsKeepsNothing) {
  ODBCSetLockWait(300);  // the fixture restores the default
  ASSERT_EQ(ODBCConnect(), 0) << Log();
  // While CommitRefusal holds the database the import's commit fails. The run returns -2, logs its
  // own line and the refusal's message, and leaves both tables empty.
  CommitRefusal refusal;
  ASSERT_TRUE(refusal.Hold(db()));
  WriteFile("auth.dat", AuthFileBytes(3, {EntryImage(Numbered(1))}));
  WriteFile("authhistory.dat", AuthFileBytes(3, {EntryImage(Numbered(1))}));
  EXPECT_EQ(ImportAuthFiles(Home().c_str()), -2);
  EXPECT_EQ(CountInLog("ImportAuthFiles:Unable to commit the imported entries"), 1u) << Log();
  EXPECT_NE(Log().find(refusal.Message()), std::string::npos) << Log();
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 0);

  // Once released, the same files give one row in each table.
  ASSERT_TRUE(refusal.Release());
  EXPECT_EQ(ImportAuthFiles(Home().c_str()), 0) << Log();
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 1);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 1);
}

// Every AuthImport test runs once per dialect from AvailableStoreDialects, named by DialectName.
INSTANTIATE_TEST_SUITE_P(Dialects, AuthImport, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
