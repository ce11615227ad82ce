// Answers as the usage counters and the audit store record them: answers
// that move an entry are counted for the user who answered, and audited
// with the route and state before and after, naming the acting user.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fixedtext.h"
#include "server/entries/entry_state.h"
#include "server/entries/entry_store.h"
#include "server/model/authentry.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/server/entries/engine_fixture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace {

// The home directory of the forms fixture holds "&", which records escape.
std::string Escaped(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '&' ? std::string("&amp;") : std::string(1, c);
  return out;
}

// The fixture audits into its own store and counts in upc.dat (alice has
// slot 2, bob slot 3).
class EngineAudit : public EngineTest {
 protected:
  // An entry added with a document identifier, as message 8000 adds it.
  void AddDocument(const std::string &reference, const std::string &route) {
    AuthEntry e = {};
    PutFixedText(e.routeName, sizeof e.routeName, route.c_str());
    e.routeVersion = 1;
    PutFixedText(e.reference, sizeof e.reference, reference.c_str());
    ASSERT_EQ(ODBCAddNewAuthEntry(&e), 0) << Log();
    ASSERT_EQ(ODBCAddAuthHistory(&e), 0) << Log();
    AuditNewDocument(&e, ("{" + reference + "}").c_str(), nullptr);
  }
  // The message of each row after the start, with its code.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (const AuditRow &row : ReadAuditRows(auditStore_)) {
      size_t from = row.xml.find("<msg>"), to = row.xml.find("</msg>");
      out.push_back(std::to_string(row.action) + " " +
                    (from == std::string::npos ? "" : row.xml.substr(from + 5, to - from - 5)));
    }
    return out;
  }
  // The internal user each record since the last ClearAudits() names (""
  // for none), oldest first.
  std::vector<std::string> AuditedUsers() {
    std::vector<AuditRow> rows = ReadAuditRows(auditStore_);
    std::vector<std::string> users;
    for (size_t i = auditsCleared_; i < rows.size(); ++i) {
      size_t from = rows[i].xml.find("<iu>"), to = rows[i].xml.find("</iu>");
      users.push_back(from == std::string::npos || to == std::string::npos
                          ? ""
                          : rows[i].xml.substr(from + 4, to - from - 4));
    }
    return users;
  }
  uint32_t Count(int slot) {
    std::string upc = orvixtest::ReadWholeFile(home_ + "upc.dat");
    size_t at = 8 + 4 * static_cast<size_t>(slot - 1);
    if (upc.size() < at + 4) return 0xFFFFFFFF;
    return static_cast<uint8_t>(upc[at]) | static_cast<uint8_t>(upc[at + 1]) << 8 |
           static_cast<uint8_t>(upc[at + 2]) << 16 | static_cast<uint32_t>(upc[at + 3]) << 24;
  }
};

TEST_P(EngineAudit, AnswersAreCountedAndAudited) {
  AddDocument("DOC1", "Approval");
  ASSERT_EQ(SetEntryState("DOC1", nullptr, kAlice, 1, 0), 0) << Log();
  ASSERT_EQ(SetEntryState("DOC1", nullptr, kBob, 2, 0), 0) << Log();
  // A query only flags the state: audited, not counted.
  AddDocument("DOC2", "Approval");
  ASSERT_EQ(SetEntryState("DOC2", nullptr, kAlice, 3, 0), 0) << Log();
  // Without a document identifier a move is counted but not audited.
  AddEntry("PLAIN", "Approval");
  ASSERT_EQ(SetEntryState("PLAIN", nullptr, kAlice, 1, 0), 0) << Log();

  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "101 Quorvane server starting on port 31420, homeDir=" + Escaped(home_),
                           "3 Added new document 'DOC1'",
                           "3001 Change state (Accept) on 'DOC1' from Approval(1)[alice] to "
                           "Approval(2)[bob]",
                           "3004 Change state (Reject) on 'DOC1' from Approval(2)[bob] to "
                           "Approval(2048)[]",
                           "3 Added new document 'DOC2'",
                           "3003 Change state (Query) on 'DOC2' from Approval(1)[alice] to "
                           "Approval(4097)[alice]",
                       }));
  EXPECT_EQ(Count(2), 2u);  // alice: DOC1 and PLAIN
  EXPECT_EQ(Count(3), 1u);  // bob: DOC1
}

// Every audit of an answer, those of the auto-accept answers within it
// too, names the acting user the caller gives; an administrator who answers
// by name (UseEmailForName) is audited as the user the name names.
TEST_P(EngineAudit, AnswersNameTheirActingUser) {
  const AuthUser *alice = FindUserByUID(kAlice);
  const AuthUser *admin = FindUserByUID(kAdmin);
  ASSERT_NE(alice, nullptr);
  ASSERT_NE(admin, nullptr);
  for (const char *reference : {"CHAIN1", "CHAIN2", "CHAIN3", "CHAIN4"})
    ASSERT_NO_FATAL_FAILURE(AddAuditedEntry(reference, "Chain"));
  // Each answer below makes three records: the two auto-accept answers
  // (innermost first), then the answer itself.
  auto named = [](const char *name) { return std::vector<std::string>(3, name); };

  ClearAudits();
  ASSERT_EQ(SetEntryState("CHAIN1", nullptr, kAlice, 1, 0, alice), 0) << Log();
  EXPECT_EQ(AuditedUsers(), named("alice"));
  ClearAudits();
  ASSERT_EQ(SetEntryState("CHAIN2", nullptr, kAdmin, 1, 0, admin), 0) << Log();
  EXPECT_EQ(AuditedUsers(), named("admin"));
  ClearAudits();
  ASSERT_EQ(SetEntryState("CHAIN3", nullptr, kAlice, 1, 0, nullptr), 0) << Log();
  EXPECT_EQ(AuditedUsers(), named("")) << "no acting user, nobody named";

  RulesOptions options = GetRulesOptions();
  options.useEmailForName = 1;
  SetRulesOptions(options);
  ClearAudits();
  ASSERT_EQ(SetEntryState("CHAIN4", "alice@example.invalid", kAdmin, 1, 0, admin), 0) << Log();
  EXPECT_EQ(AuditedUsers(), named("alice"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, EngineAudit, ::testing::ValuesIn(AvailableStoreDialects()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return info.param;
                         });

}  // namespace
