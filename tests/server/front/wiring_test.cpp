// What used to be installed between the areas now needs nothing: a new
// entry with a document identifier and its deletion reach the audit store
// through the entries area, with no hook installed, against each database.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "server/audit/audit.h"
#include "server/entries/entry_store.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

class AreaWiring : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartStore();
    appData_ = orvixtest::MakeTempDir("wiring");
    mkdir((appData_ + "/Talvane").c_str(), 0755);
    storePath_ = appData_ + "/Talvane/Tessaly.SQLite";
    setenv("ORVIX_COMMON_APPDATA", appData_.c_str(), 1);
    setenv("ORVIX_PROGRAM_FILES", appData_.c_str(), 1);
    ResetAuditing();
    StartAuditing("audit.example", 4000, 31420, "/srv/home/");
  }
  void TearDown() override {
    ResetAuditing();
    unsetenv("ORVIX_COMMON_APPDATA");
    unsetenv("ORVIX_PROGRAM_FILES");
    if (!appData_.empty()) orvixtest::RemoveTree(appData_);
    StoreTest::TearDown();
  }
  std::vector<long long> Actions() {
    std::vector<long long> actions;
    for (const AuditRow &row : ReadAuditRows(storePath_)) actions.push_back(row.action);
    return actions;
  }

  std::string appData_, storePath_;
};

TEST_P(AreaWiring, NewDocumentsAndDeletionsAreAudited) {
  AuthEntry e = MakeEntry("WIRED");
  ASSERT_EQ(ODBCAddNewAuthEntry(&e), 0) << Log();
  AuditNewDocument(&e, "{GUID-1}", nullptr);
  EXPECT_EQ(db().Text("SELECT DocGUID FROM AUTHGUID WHERE AUTHREF = 'WIRED'"), "{GUID-1}");
  ASSERT_EQ(DeleteEntryRows("QUORV", "WIRED", nullptr), 0) << Log();
  EXPECT_EQ(Actions(), (std::vector<long long>{101, 3, 2}));
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 3u);
  // No routes are loaded: the recipient is unknown.
  EXPECT_NE(rows[1].xml.find("<AssignedTo>*UNKNOWN*</AssignedTo>"), std::string::npos);
  EXPECT_NE(rows[2].xml.find("<msg>Delete on entry WIRED</msg><guid>{GUID-1}</guid>"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Dialects, AreaWiring, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
