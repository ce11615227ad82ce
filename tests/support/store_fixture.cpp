#include "tests/support/store_fixture.h"

#include "common/logline.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "server/store/odbc_tables.h"

void StoreTest::SetUp() {
  if (!StoreDialectAvailable(GetParam())) GTEST_SKIP() << "ORVIX_TEST_PG is not set";
  db_ = std::make_unique<StoreDatabase>(GetParam());
  ASSERT_TRUE(db_->ok()) << db_->lastError();
  log_ = std::tmpfile();
  ASSERT_NE(log_, nullptr);
  SetLogStream(log_);
  ODBCSetConnectionTexts(db_->connectionString().c_str(), nullptr, nullptr);
}

void StoreTest::TearDown() {
  if (!db_) return;
  ODBCCloseConnection();
  ODBCSetAuditHooks(nullptr);
  ODBCSetStateRecipientLookup(nullptr);
  FreeAuthGroupRows();
  SetLogStream(nullptr);
  if (log_ != nullptr) std::fclose(log_);
  db_.reset();
}

void StoreTest::StartStore() {
  ASSERT_EQ(0, ODBCStartDatabase()) << Log();
  ASSERT_EQ(0, ODBCCompleteSchema()) << Log();
}

std::string StoreTest::Log() const {
  std::fflush(log_);
  std::string text;
  std::rewind(log_);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, log_)) > 0) text.append(buffer, n);
  std::fseek(log_, 0, SEEK_END);
  return text;
}

size_t StoreTest::CountInLog(const std::string &text) const {
  std::string log = Log();
  size_t count = 0;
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
