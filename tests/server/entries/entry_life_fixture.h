// Fixture of the tests of an entry's deletion and clearing, run once per
// database dialect: the forms fixture's home directory and forms-engine
// stand-in, the users, groups and route of the entry-jobs fixture, a store
// on a fresh database, and auditing into an audit store of the test's own
// (read back with SQLite).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/forms/entry_fixture.h"

// An audit record as the store holds it: its code, sub-action, message and
// xml element ("<none>" without one).
struct AuditRecord {
  long long action;
  std::string subAction, message, xml, guid;
};

class EntryLifeTest : public EntryJobsTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The records since the start of auditing or the last ClearAudits(),
  // oldest first.
  std::vector<AuditRecord> Audits();
  void ClearAudits();
  // The document identifier of a reference, "<none>" without one.
  std::string Guid(const std::string &reference);

  std::string auditStore_;
  size_t auditsCleared_ = 0;
};

std::string DialectName(const ::testing::TestParamInfo<std::string> &info);
