// The document-identifier pair of an entry and its audit records while
// auditing is on, as the entries area stores and deletes them, against each
// database, with an audit store of the test's own.
#include "server/entries/entry_store.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/audit/audit.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "tests/server/entries/entry_life_fixture.h"
#include "tests/server/forms/entry_fixture.h"
#include "tests/support/store_db.h"

namespace {

class EntryStore : public EntryLifeTest {
 protected:
  // An entry at state 1 with its identifier pair and one history row; the
  // audits start afresh after it.
  void AddWithGuid(const char *reference, const char *guid) {
    AuthEntry added = At(1, reference);
    ASSERT_EQ(0, ODBCAddNewAuthEntry(&added));
    ASSERT_EQ(0, AuditNewDocument(&added, guid, nullptr));
    ASSERT_EQ(0, ODBCAddAuthHistory(&added));
    ClearAudits();
  }
};

TEST_P(EntryStore, DocumentGuidIsStoredWholeOrRefused) {
  std::string guid40 = "{0123456789ABCDEF-0123456789ABCDEF-0123}";
  ASSERT_EQ(guid40.size(), 40u);
  AuthEntry e = At(1, "G1");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  EXPECT_EQ(0, AuditNewDocument(&e, guid40.c_str(), nullptr)) << Log();
  EXPECT_EQ(Guid("G1"), guid40);
  std::vector<AuditRecord> audits = Audits();
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0].action, 3);
  EXPECT_EQ(audits[0].message, "Added new document 'G1'");
  EXPECT_EQ(audits[0].guid, guid40);

  // Too long to store whole: refused, and the entry stays added.
  AuthEntry e2 = At(1, "G2");
  std::string guid41 = guid40 + "X";
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e2));
  EXPECT_EQ(-1, AuditNewDocument(&e2, guid41.c_str(), nullptr));
  EXPECT_EQ(Guid("G2"), "<none>");
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHGUID"), 1);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 2);
  EXPECT_NE(Log().find("AuditNewDocument:Document GUID of 41 characters is longer than 40"),
            std::string::npos);
  EXPECT_EQ(Audits().size(), 1u);

  // No identifier: nothing.
  EXPECT_EQ(0, AuditNewDocument(&e2, nullptr, nullptr));
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHGUID"), 1);

  // Auditing off: no pair.
  ResetAuditing();
  StartAuditing("", 0, 31420, home_.c_str());
  AuthEntry e3 = At(1, "G3");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e3));
  EXPECT_EQ(0, AuditNewDocument(&e3, "guid", nullptr));
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHGUID"), 1);
}

TEST_P(EntryStore, DeleteRemovesRowAndPairAndToleratesMissingRows) {
  ASSERT_NO_FATAL_FAILURE(AddWithGuid("D1", "guid-d1"));
  EXPECT_EQ(0, DeleteEntryRows("QUORV", "d1", nullptr));
  EXPECT_EQ(0, DeleteEntryRows("AUTHHIST", "D1", nullptr));
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHGUID"), 0);
  // The first delete finds the pair and records it; the second finds none.
  std::vector<AuditRecord> audits = Audits();
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0].action, 2);
  EXPECT_EQ(audits[0].message, "Delete on entry d1");
  EXPECT_EQ(audits[0].guid, "guid-d1");
  EXPECT_EQ(0, DeleteEntryRows("QUORV", "NOSUCH", nullptr));
  EXPECT_EQ(-1, DeleteEntryRows("OTHER", "D1", nullptr));
  EXPECT_EQ(Audits().size(), 1u);

  // A history delete records the deletion as well when it finds the pair.
  ASSERT_NO_FATAL_FAILURE(AddWithGuid("D2", "guid-d2"));
  EXPECT_EQ(0, DeleteEntryRows("AUTHHIST", "D2", nullptr));
  EXPECT_EQ(Guid("D2"), "<none>");
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 1);
  audits = Audits();
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0].message, "Delete on entry D2");
}

// With auditing off the pair stays with a deleted entry's reference.
TEST_P(EntryStore, WithAuditingOffThePairStays) {
  AuthEntry e = At(1, "K1");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  ASSERT_EQ(0, AuditNewDocument(&e, "guid-k1", nullptr));
  ResetAuditing();
  StartAuditing("", 0, 31420, home_.c_str());
  EXPECT_EQ(0, DeleteEntryRows("QUORV", "K1", nullptr));
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(Guid("K1"), "guid-k1");
}

// A text of 32 characters or more names no entry: its delete deletes
// neither a row nor the pair of the entry whose reference is its first 31
// characters, and records nothing.
TEST_P(EntryStore, AReferenceLongerThanItsFieldTouchesNoPair) {
  const std::string reference(31, 'L');
  AuthEntry e = At(1, reference.c_str());
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  ASSERT_EQ(0, AuditNewDocument(&e, "guid-l", nullptr));
  ClearAudits();
  for (const std::string &longer : {reference + "X", reference + "XY" + std::string(40, 'Z')}) {
    EXPECT_EQ(0, DeleteEntryRows("QUORV", longer.c_str(), nullptr));
    EXPECT_EQ(0, DeleteEntryRows("AUTHHIST", longer.c_str(), nullptr));
  }
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM QUORV"), 1);
  EXPECT_EQ(db_->Int("SELECT COUNT(*) FROM AUTHHIST"), 1);
  EXPECT_EQ(Guid(reference), "guid-l");
  EXPECT_TRUE(Audits().empty());
}

INSTANTIATE_TEST_SUITE_P(Dialects, EntryStore, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
