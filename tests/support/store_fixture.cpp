/*
 * SetUp skips PostgreSQL runs without ORVIX_TEST_PG, makes the test database, opens a log capture
 * and points the store at the database. TearDown undoes the store's connection, lock wait and
 * cached rows before dropping the log and the database. Tests call StartStore when they need the
 * schema.
 */
#include "tests/support/store_fixture.h"

#include <cstddef>

#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "server/store/odbc_tables.h"

void StoreTest::SetUp() {
  if (!StoreDialectAvailable(GetParam())) GTEST_SKIP() << "ORVIX_TEST_PG is not set";
  db_ = std::make_unique<StoreDatabase>(GetParam());
  ASSERT_TRUE(db_->ok()) << db_->lastError();
  log_ = std::make_unique<LogCapture>();
  ASSERT_TRUE(log_->Open());
  ODBCSetConnectionTexts(db_->connectionString().c_str(), nullptr, nullptr);
}

void StoreTest::TearDown() {
  // A skipped SetUp leaves db_ null, and then there is nothing to undo.
  if (!db_) return;
  ODBCCloseConnection();
  ODBCSetLockWait(0);
  FreeAuthGroupRows();
  log_.reset();
  db_.reset();
}

void StoreTest::StartStore() {
  ASSERT_EQ(0, ODBCStartDatabase()) << Log();
  ASSERT_EQ(0, ODBCCompleteSchema()) << Log();
}

std::string StoreTest::Log() const { return log_->Text(); }

size_t StoreTest::CountInLog(const std::string &text) const {
  std::string log = Log();
  size_t count = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) count++;
  return count;
}

AuthEntry MakeEntry(const std::string &reference) {
  AuthEntry e;
  std::memset(&e, 0, sizeof e);
  SetField(e.routeName, "Invoices");
  e.routeVersion = 1;
  e.stateNumber = 1;
  SetField(e.reference, reference);
  e.entryTime = 1000;
  SetField(e.username, "bob");
  return e;
}

std::string DialectName(const ::testing::TestParamInfo<std::string> &info) { return info.param; }
