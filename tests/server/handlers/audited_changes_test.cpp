// With auditing on, the entry-changing requests leave their records in the
// audit store: a new document with its identifier (8000), a route change
// (8011) and a deletion (8014).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/peers/loginserver/engine.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/server/handlers/changing_fixture.h"
#include "tests/server/handlers/entry_layout.h"
#include "tests/support/entry_image.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/temp_dir.h"

namespace {

// Adds an audit service to ChangingServer: a temporary folder holds the audit store, and a
// separate, empty program folder is used as well.
class AuditedChangeTest : public ChangingServer {
 protected:
  void SetUp() override {
    ChangingServer::SetUp();
    // Nothing more is prepared when the base fixture skipped the dialect or failed.
    if (IsSkipped() || HasFatalFailure()) return;
    root_ = orvixtest::MakeTempDir("auditedchanges");
    ASSERT_FALSE(root_.empty());
    std::string appData = root_ + "/appdata";
    ASSERT_EQ(mkdir(appData.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((appData + "/Talvane").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/programs").c_str(), 0755), 0);  // no digester there
    storePath_ = appData + "/Talvane/Tessaly.SQLite";
    // These settings are made before the test calls StartServer, so the server starts with them in
    // place.
    standin_.Engine().SetAuditServer("127.0.0.1", 4000);
    server_.SetEnv("ORVIX_COMMON_APPDATA", appData);
    server_.SetEnv("ORVIX_PROGRAM_FILES", root_ + "/programs");
  }
  // The base tear-down stops the server first, and only then is the folder that holds its audit
  // store removed.
  void TearDown() override {
    ChangingServer::TearDown();
    if (!root_.empty()) orvixtest::RemoveTree(root_);
  }
  // The messages of the audit rows after the server's start, with codes.
  std::vector<std::string> Records() {
    // Runs a round trip with the server first, so the store is read only after the server has
    // answered.
    Sync();
    std::vector<std::string> out;
    for (const AuditRow &row : ReadAuditRows(storePath_))
      if (row.action != 101) {
        size_t from = row.xml.find("<msg>");
        size_t to = row.xml.find("</msg>");
        // The message is the text between the tags, skipping the five characters of "<msg>". A row
        // lacking either tag gives an empty message, so "2 Delete" would come from action 2 with
        // <msg>Delete</msg>.
        std::string message = from == std::string::npos || to == std::string::npos
                                  ? ""
                                  : row.xml.substr(from + 5, to - from - 5);
        out.push_back(std::to_string(row.action) + " " + message);
      }
    return out;
  }

  std::string root_, storePath_;
};

TEST_P(AuditedChangeTest, NewDocumentsRouteChangesAndDeletionsAreAudited) {
  // Deletion is allowed by the ini line, so the 8014 request at the end takes effect.
  StartServer("AllowDelete=1\n");
  const std::string guid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
  EXPECT_EQ(Ask("alice", 8000, static_cast<uint32_t>(-4700),
                orvixtest::EntryImage(Entry("AU-1")) + Counted(guid)),
            Ok() + H(2, 5) + "AU-1" + std::string(1, '\0'));
  EXPECT_EQ(db().Text("SELECT DocGUID FROM AUTHGUID WHERE AUTHREF = 'AU-1'"), guid);
  EXPECT_EQ(Ask("admin", 8011, 4, "AU-1" + Counted("Default") + U(1)), Ok() + H(2, 0));
  EXPECT_EQ(Ask("admin", 8014, 4, "AU-1"), Ok() + H(2, 0));
  // The identifier row goes with the entry when the entry is deleted.
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 0);
  std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 3u) << Output();
  EXPECT_EQ(records[0], "3 Added new document 'AU-1'");
  // The first 33 characters run up to and including "from ", and the two route names are then
  // checked separately.
  EXPECT_EQ(records[1].substr(0, 33), "3005 Change Route on 'AU-1' from ");
  EXPECT_NE(records[1].find("Approval(1)"), std::string::npos) << records[1];
  EXPECT_NE(records[1].find("Default(1)"), std::string::npos) << records[1];
  EXPECT_EQ(records[2], "2 Delete on entry AU-1");
}

// An identifier of all 40 bytes, without a NUL, is taken whole.
TEST_P(AuditedChangeTest, AnIdentifierOfFortyBytesIsStoredWhole) {
  StartServer();
  // Forty bytes with no NUL, so the identifier fills its whole field.
  const std::string guid(40, 'G');
  EXPECT_EQ(Ask("alice", 8000, static_cast<uint32_t>(-4700),
                orvixtest::EntryImage(Entry("AU-2")) + Counted(guid)),
            Ok() + H(2, 5) + "AU-2" + std::string(1, '\0'));
  // The entry and its single history row are written just as they are for a shorter identifier.
  EXPECT_EQ(Count("QUORV", "AU-2"), 1);
  EXPECT_EQ(Count("AUTHHIST", "AU-2"), 1);
  EXPECT_EQ(db().Text("SELECT DocGUID FROM AUTHGUID WHERE AUTHREF = 'AU-2'"), guid);
  std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u) << Output();
  EXPECT_EQ(records[0], "3 Added new document 'AU-2'");
}

// There is one instance for each dialect that can be reached, each named after its dialect.
INSTANTIATE_TEST_SUITE_P(Dialects, AuditedChangeTest, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
