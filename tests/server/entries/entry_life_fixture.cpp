/*
 * Provides the fixture shared by the entry life tests, run once per database dialect. SetUp starts
 * a store for the dialect, or skips the test when that dialect is not available. It then points
 * the application-data environment variables at a directory under the test's home and starts
 * auditing into an SQLite file there. Audits reads that file back and returns only the rows added
 * since the last ClearAudits. TearDown stops auditing before it removes the environment variables
 * and hands over to the base fixture.
 */
#include "tests/server/entries/entry_life_fixture.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "server/audit/audit.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/support/store_db.h"

namespace {

// The text between <tag> and </tag>, or "<none>".
std::string Element(const std::string &xml, const std::string &tag) {
  // Only the first occurrence of the tag is read, and nesting is not handled. For "<msg>hi</msg>"
  // and "msg": from = 0 + 5 = 5, to = 7, and the result is substr(5, 2) = "hi".
  size_t from = xml.find("<" + tag + ">");
  if (from == std::string::npos) return "<none>";
  from += tag.size() + 2;
  size_t to = xml.find("</" + tag + ">", from);
  return to == std::string::npos ? "<none>" : xml.substr(from, to - from);
}

}  // namespace

// Gives each parameterised instance the dialect string as its name.
std::string DialectName(const ::testing::TestParamInfo<std::string> &info) { return info.param; }

void EntryLifeTest::SetUp() {
  EntryJobsTest::SetUp();
  if (HasFatalFailure()) return;
  // A dialect that is not configured skips the test instead of failing it.
  if (!StartStore(GetParam())) GTEST_SKIP() << GetParam() << " is not set up for this run";
  std::string appData = home_ + "appdata";
  mkdir(appData.c_str(), 0755);
  mkdir((appData + "/Talvane").c_str(), 0755);
  setenv("ORVIX_COMMON_APPDATA", appData.c_str(), 1);
  // Both variables point to the same directory.
  setenv("ORVIX_PROGRAM_FILES", appData.c_str(), 1);  // no digester there
  auditStore_ = appData + "/Talvane/Tessaly.SQLite";
  // Any auditing left over from an earlier test is reset before the new start, so each test audits
  // into its own store.
  ResetAuditing();
  StartAuditing("audit.example", 4000, 31420, home_.c_str());
  ASSERT_EQ(IsAuditingOn(), 1) << Log();
  // The rows written while auditing starts are skipped, so Audits() begins with what the test body
  // does.
  ClearAudits();
}

void EntryLifeTest::TearDown() {
  ResetAuditing();
  unsetenv("ORVIX_COMMON_APPDATA");
  unsetenv("ORVIX_PROGRAM_FILES");
  EntryJobsTest::TearDown();
}

std::vector<AuditRecord> EntryLifeTest::Audits() {
  std::vector<AuditRecord> out;
  std::vector<AuditRow> rows = ReadAuditRows(auditStore_);
  // Starting at auditsCleared_ assumes rows are only ever appended, so the count taken by
  // ClearAudits still marks where the new rows begin.
  for (size_t i = auditsCleared_; i < rows.size(); ++i) {
    const AuditRow &row = rows[i];
    out.push_back({row.action, row.subaction, Element(row.xml, "msg"), Element(row.xml, "xml"),
                   Element(row.xml, "guid")});
  }
  return out;
}

void EntryLifeTest::ClearAudits() { auditsCleared_ = ReadAuditRows(auditStore_).size(); }

std::string EntryLifeTest::Guid(const std::string &reference) {
  return db_->Text("SELECT DocGUID FROM AUTHGUID WHERE AUTHREF = '" + reference + "'");
}
