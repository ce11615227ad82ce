// The audit records of entries, against each database: a new document with
// its identifier and deletions (as the entries area stores and deletes
// them), state and route changes, and the records of rule updates and
// clearing. The audit store is read back with SQLite.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/account.h"
#include "server/audit/audit.h"
#include "server/audit/entry_xml.h"
#include "server/entries/entry_store.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/support/model_routes.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Each test runs once per store dialect that AvailableStoreDialects reports. It writes records
// through the server's audit functions and reads them back from the SQLite file under the
// temporary app-data folder.
class AuditRecords : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // If the base fixture skipped this dialect or failed fatally, setup stops here, so no store is
    // started and no environment variable is set.
    if (IsSkipped() || HasFatalFailure()) return;
    StartStore();
    appData_ = orvixtest::MakeTempDir("auditrecords");
    ASSERT_FALSE(appData_.empty());
    // The store folder must exist before auditing starts so that the start record (action 101) is
    // stored; Rows expects that record first.
    mkdir((appData_ + "/Talvane").c_str(), 0755);
    storePath_ = appData_ + "/Talvane/Tessaly.SQLite";
    // The tests expect the audit store at storePath_, under the folder named by this variable, so
    // both variables are set before StartAuditing.
    setenv("ORVIX_COMMON_APPDATA", appData_.c_str(), 1);
    setenv("ORVIX_PROGRAM_FILES", appData_.c_str(), 1);  // no digester there
    // Clears auditing left over from an earlier test. It then starts again with host
    // "audit.example", port 4000, server port 31420 and home "/srv/home/".
    ResetAuditing();
    StartAuditing("audit.example", 4000, 31420, "/srv/home/");
    // The route "Invoices": alice at 1, the group Managers at 2.
    FreeRouteList();
    ASSERT_NE(orvixtest::AddModelRoute("Invoices", {"alice", "\\Managers"}), nullptr);
    // Zeroed first so every other field of alice_ is empty and userName is terminated after the
    // strcpy.
    std::memset(&alice_, 0, sizeof alice_);
    std::strcpy(alice_.userName, "alice");
  }
  void TearDown() override {
    // Auditing is reset before the temporary tree is removed. The environment variables are then
    // unset so no later test inherits them.
    ResetAuditing();
    FreeRouteList();
    unsetenv("ORVIX_COMMON_APPDATA");
    unsetenv("ORVIX_PROGRAM_FILES");
    if (!appData_.empty()) orvixtest::RemoveTree(appData_);
    StoreTest::TearDown();
  }
  // The rows after the start record.
  std::vector<AuditRow> Rows() {
    // The first row must be the start record. It is dropped so that index 0 is the first record a
    // test caused. EXPECT, not ASSERT, is used, so an empty store gives an empty list and the
    // caller's size check fails.
    std::vector<AuditRow> rows = ReadAuditRows(storePath_);
    EXPECT_FALSE(rows.empty());
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].action, 101);
      rows.erase(rows.begin());
    }
    return rows;
  }
  // The elements up to env of a record naming alice.
  static std::string Head(int code, const std::string &subaction = "") {
    // No external user is passed, so <eu> holds the process account, and <sa> appears only for a
    // non-empty subaction. For example, Head(8, "RoutingRules") ends in
    // "<a>8</a><sa>RoutingRules</sa><env>Live</env>".
    return "<audit><c>Authorise Server</c><iu>alice</iu><eu>" + GetProcessAccountName() +
           "</eu><a>" + std::to_string(code) + "</a>" +
           (subaction.empty() ? "" : "<sa>" + subaction + "</sa>") + "<env>Live</env>";
  }
  AuthEntry Entry(const std::string &reference) {
    // "D<1>" and "a&b" hold markup characters, so the expected records check that they come out as
    // D&lt;1&gt; and a&amp;b.
    AuthEntry e = MakeEntry(reference);
    SetField(e.docRef, "D<1>");
    SetField(e.user1, "a&b");
    return e;
  }
  // Adds the entry as message 8000 does: its row, then its document
  // identifier (nullptr: none) for alice's request.
  int Add(AuthEntry *e, const char *docGuid) {
    // The new-document record is written only after the row was added; a failed insert returns its
    // nonzero code with no audit.
    int r = ODBCAddNewAuthEntry(e);
    if (r == 0) AuditNewDocument(e, docGuid, &alice_);
    return r;
  }
  std::string Guids(const std::string &reference) {
    return db().Text("SELECT DocGUID FROM AUTHGUID WHERE AUTHREF = '" + reference + "'");
  }

  std::string appData_, storePath_;
  AuthUser alice_;
};

// Every field after AssignedTo in an entry's XML, with User1 escaped; shared by the full records
// expected below.
const char kFragmentTail[] =
    "<Comment></Comment><User1>a&amp;b</User1><User2></User2><User3></User3><User4></User4>"
    "<User5></User5><User6></User6><User7></User7><User8></User8><Other></Other></AuthEntry>";

TEST_P(AuditRecords, NewDocumentIsRecordedWithItsIdentifier) {
  // Added as message 8000 adds: the entry, then its identifier pair.
  AuthEntry e = Entry("INV7");
  ASSERT_EQ(Add(&e, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), 0) << Log();
  // This uses the same reference again. The Guids("INV71") check shows the entry was stored as
  // INV71, and its identifier is kept under that reference.
  AuthEntry again = Entry("INV7");
  // A client's identifier is escaped in the record, never taken as markup.
  ASSERT_EQ(Add(&again, "x</guid><a>9</a>"), 0) << Log();
  AuthEntry plain = Entry("PLAIN");
  // An entry without an identifier: rows.size() being 2 shows it writes no record.
  ASSERT_EQ(Add(&plain, nullptr), 0) << Log();

  EXPECT_EQ(Guids("INV7"), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_EQ(Guids("INV71"), "x</guid><a>9</a>");
  std::vector<AuditRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].action, 3);
  // A new-document record is written with no subaction at all, so the column is NULL rather than
  // empty.
  EXPECT_TRUE(rows[0].subactionNull);
  EXPECT_EQ(rows[0].xml,
            Head(3) +
                "<msg>Added new document 'INV7'</msg>"
                "<guid>{6F9619FF-8B86-D011-B42D-00C04FC964FF}</guid>"
                "<xml><AuthEntry><Reference>INV7</Reference><DocRef>D&lt;1&gt;</DocRef>"
                "<RouteName>Invoices</RouteName><StateNumber>1</StateNumber>"
                "<AssignedTo>alice</AssignedTo>" +
                kFragmentTail + "</xml></audit>");
  // The identifier's markup is escaped inside <guid>, so the record still has one <a> element.
  EXPECT_NE(rows[1].xml.find("<msg>Added new document 'INV71'</msg>"
                             "<guid>x&lt;/guid&gt;&lt;a&gt;9&lt;/a&gt;</guid><xml><AuthEntry>"),
            std::string::npos)
      << rows[1].xml;
}

TEST_P(AuditRecords, WithAuditingOffNoIdentifierIsKept) {
  ResetAuditing();
  // An empty host switches auditing off for the rest of the test.
  StartAuditing("", 0, 31420, "/srv/home/");
  AuthEntry e = Entry("INV8");
  ASSERT_EQ(Add(&e, "{GUID}"), 0) << Log();
  EXPECT_EQ(Guids("INV8"), "<none>");
  ASSERT_EQ(DeleteEntryRows("QUORV", "INV8", &alice_), 0) << Log();
  AuditStateChange(&e, "Change state (Accept)", "Invoices", 1, 1, &alice_);
  // ReadAuditRows is used directly because Rows would drop the start record and leave nothing to
  // count.
  EXPECT_EQ(ReadAuditRows(storePath_).size(), 1u);  // the start only
}

TEST_P(AuditRecords, DeletionOfADocumentIsRecordedOnce) {
  AuthEntry e = Entry("INV9");
  ASSERT_EQ(Add(&e, "{GUID-9}"), 0) << Log();
  // INV9 also has a history row. Deleting its rows from both QUORV and AUTHHIST still gives only
  // one deletion record.
  ASSERT_EQ(ODBCAddAuthHistory(&e), 0) << Log();
  AuthEntry plain = Entry("PLAIN");
  ASSERT_EQ(Add(&plain, nullptr), 0) << Log();

  ASSERT_EQ(DeleteEntryRows("QUORV", "INV9", &alice_), 0) << Log();
  ASSERT_EQ(DeleteEntryRows("AUTHHIST", "INV9", &alice_), 0) << Log();
  // PLAIN has no identifier, so deleting it adds no record.
  ASSERT_EQ(DeleteEntryRows("QUORV", "PLAIN", &alice_), 0) << Log();
  EXPECT_EQ(Guids("INV9"), "<none>");
  std::vector<AuditRow> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);  // the new document, then its deletion
  EXPECT_EQ(rows[1].action, 2);
  EXPECT_TRUE(rows[1].subactionNull);
  // The deletion record carries the identifier kept at the add, even though the AUTHGUID row is
  // gone by now.
  EXPECT_EQ(rows[1].xml, Head(2) + "<msg>Delete on entry INV9</msg><guid>{GUID-9}</guid></audit>");
}

TEST_P(AuditRecords, StateChangesByResponse) {
  AuthEntry e = Entry("INV10");
  ASSERT_EQ(Add(&e, "{GUID-10}"), 0) << Log();
  // The entry's state (2) is the state after the action; AuditStateChange is given route
  // "Invoices" and previous state 1.
  e.stateNumber = 2;
  // Maps each response to the action code it must produce. -1 is a route change (3005), and
  // responses 4 and 0 both give 103 with empty wording.
  struct Case {
    int32_t response;
    const char *wording;
    int code;
  } cases[] = {
      {1, "Change state (Accept)", 3001},
      {7, "Change state (Accept with change)", 3002},
      {3, "Change state (Query)", 3003},
      {2, "Change state (Reject)", 3004},
      {-1, "Change Route", 3005},
      {5, "Change state (Cancel)", 3006},
      {4, "", 103},
      {0, "", 103},
  };
  for (const Case &c : cases) AuditStateChange(&e, c.wording, "Invoices", 1, c.response, &alice_);
  std::vector<AuditRow> rows = Rows();
  // One new-document record plus one record per case: 1 + 8 = 9.
  ASSERT_EQ(rows.size(), 1u + sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // The index is offset by one because rows[0] is the new-document record.
    EXPECT_EQ(rows[i + 1].action, cases[i].code) << cases[i].response;
    EXPECT_NE(rows[i + 1].xml.find(std::string("<msg>") + cases[i].wording +
                                   " on 'INV10' from Invoices(1)[alice] to "
                                   "Invoices(2)[\\Managers]</msg>"),
              std::string::npos)
        << rows[i + 1].xml;
  }
  // The full record for response 1: PreAction and PostAction blocks, then the entry's own fields
  // at its new state 2.
  EXPECT_EQ(rows[1].xml,
            Head(3001) +
                "<msg>Change state (Accept) on 'INV10' from Invoices(1)[alice] to "
                "Invoices(2)[\\Managers]</msg><guid>{GUID-10}</guid><xml><AuthEntry>"
                "<PreAction><RouteName>Invoices</RouteName><StateNumber>1</StateNumber>"
                "<AssignedTo>alice</AssignedTo></PreAction><PostAction><RouteName>"
                "Invoices</RouteName><StateNumber>2</StateNumber><AssignedTo>"
                "\\Managers</AssignedTo></PostAction><Reference>INV10</Reference>"
                "<DocRef>D&lt;1&gt;</DocRef><RouteName>Invoices</RouteName>"
                "<StateNumber>2</StateNumber><AssignedTo>\\Managers</AssignedTo>" +
                kFragmentTail + "</xml></audit>");
}

TEST_P(AuditRecords, RecipientsAtTheEndsOfARoute) {
  AuthEntry e = Entry("INV11");
  ASSERT_EQ(Add(&e, "{GUID-11}"), 0) << Log();
  // Neither state 7 nor state 1024 is a state of the route, yet the record shows the prior one as
  // [*UNKNOWN*] and the new one as [].
  e.stateNumber = 1024;
  AuditStateChange(&e, "Change state (Accept)", "Invoices", 7, 1, &alice_);
  // "Elsewhere" is not in the route list, so its recipient is shown as [*UNKNOWN*].
  SetField(e.routeName, "Elsewhere");
  e.stateNumber = 1;
  AuditStateChange(&e, "Change Route", "Invoices", 1, -1, &alice_);
  std::vector<AuditRow> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[1].xml.find("<msg>Change state (Accept) on 'INV11' from Invoices(7)[*UNKNOWN*] to "
                             "Invoices(1024)[]</msg>"),
            std::string::npos)
      << rows[1].xml;
  EXPECT_EQ(rows[2].action, 3005);
  EXPECT_NE(rows[2].xml.find("<msg>Change Route on 'INV11' from Invoices(1)[alice] to "
                             "Elsewhere(1)[*UNKNOWN*]</msg>"),
            std::string::npos)
      << rows[2].xml;
}

// An entry without a document identifier has no change, deletion or
// removal records.
TEST_P(AuditRecords, EntryWithoutIdentifierIsNotRecorded) {
  AuthEntry e = Entry("PLAIN");
  ASSERT_EQ(Add(&e, nullptr), 0) << Log();
  e.stateNumber = 2;
  AuditStateChange(&e, "Change state (Accept)", "Invoices", 1, 1, &alice_);
  // A null entry is accepted and writes nothing.
  AuditStateChange(nullptr, "Change state (Accept)", "Invoices", 1, 1, &alice_);
  ClearComplete("PLAIN", 1, &alice_);
  ClearComplete("PLAIN", 0, &alice_);
  ASSERT_EQ(DeleteEntryRows("QUORV", "PLAIN", &alice_), 0) << Log();
  // An empty list means the store holds only the start record.
  EXPECT_TRUE(Rows().empty());
}

TEST_P(AuditRecords, RulesAndClearing) {
  AuthEntry e = Entry("INV12");
  ASSERT_EQ(Add(&e, "{GUID-12}"), 0) << Log();
  AuditRulesUpdated(&alice_);
  // The clear's start record, with no XML fragment.
  AuditClearCompleted(103, "ClearCompleted", "Starting clear complete process", nullptr, &alice_);
  // The per-entry removal record uses subaction "Clear Completed" with a space, whatever subaction
  // the surrounding calls use.
  ClearComplete("INV12", 1, &alice_);
  // The given fragment is wrapped in <xml>...</xml> in the record.
  AuditClearCompleted(9, "ClearCompleted", "Clear complete process ended in success",
                      "<CLEARCOUNT>1</CLEARCOUNT>", &alice_);
  AuditClearCompleted(104, "ClearCompleted", "Clear complete process ended with fail code -5",
                      nullptr, &alice_);
  std::vector<AuditRow> rows = Rows();
  // Six records: new document, rules update, clear start, removal of INV12, success, fail.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1].action, 8);
  EXPECT_EQ(rows[1].subaction, "RoutingRules");
  EXPECT_EQ(rows[1].xml, Head(8, "RoutingRules") + "<msg>Updated rules</msg></audit>");
  EXPECT_EQ(rows[2].xml,
            Head(103, "ClearCompleted") + "<msg>Starting clear complete process</msg></audit>");
  EXPECT_EQ(rows[3].action, 103);
  EXPECT_EQ(rows[3].subaction, "Clear Completed");
  EXPECT_EQ(rows[3].xml, Head(103, "Clear Completed") +
                             "<msg>ClearComplete:Removing entry "
                             "INV12</msg><guid>{GUID-12}</guid></audit>");
  EXPECT_EQ(rows[4].xml, Head(9, "ClearCompleted") +
                             "<msg>Clear complete process ended in "
                             "success</msg><xml><CLEARCOUNT>1</CLEARCOUNT></xml></audit>");
  EXPECT_EQ(rows[5].action, 104);
}

// DialectName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Dialects, AuditRecords, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
