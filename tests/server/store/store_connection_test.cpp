// Failures, reconnection and transactions of the one connection, its wait
// for a lock that another process holds on an SQLite store, and a commit
// that a reader elsewhere holds up.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/store/authgrouprow.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_dialect.h"
#include "server/store/odbc_entries.h"
#include "server/store/odbc_startup.h"
#include "server/store/odbc_tables.h"
#include "tests/support/hang_guard.h"
#include "tests/support/serverprocess.h"
#include "tests/support/sqlite_locker.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

class StoreConnection : public StoreTest {
 protected:
  void TearDown() override {
    unsetenv("ODBCINI");
    StoreTest::TearDown();
  }
};

TEST_P(StoreConnection, AFailedStatementIsReportedAndTheNextSucceeds) {
  StartStore();
  EXPECT_EQ(-1, ODBCExecuteStatement("SELECT * FROM NO_SUCH_TABLE"));
  EXPECT_NE(Log().find("SQLSTATE = "), std::string::npos);
  EXPECT_NE(Log().find("MSG = "), std::string::npos);
  EXPECT_TRUE(ODBCIsConnected());
  AuthEntry e = MakeEntry("AFTER");
  EXPECT_EQ(0, ODBCAddNewAuthEntry(&e)) << Log();
}

TEST_P(StoreConnection, NoSecretReachesTheLog) {
  ODBCSetConnectionTexts("Driver=NoSuchDriver;Database=x", "someuser", "S3cret;pw}");
  EXPECT_EQ(-1, ODBCStartDatabase());
  std::string log = Log();
  EXPECT_NE(log.find("Error initialising ODBC system"), std::string::npos);
  EXPECT_EQ(log.find("S3cret"), std::string::npos) << log;
  EXPECT_EQ(log.find("someuser"), std::string::npos) << log;
  // Without a connection operations fail, then the connection comes back.
  ODBCSetConnectionTexts(db().connectionString().c_str(), nullptr, nullptr);
  int flag = 0;
  AuthEntry found;
  EXPECT_EQ(ODBCFindAuthEntry("QUORV", "X", &found, &flag), nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(ODBCIsConnected());
}

TEST_P(StoreConnection, AReportRollsBackAnOpenTransactionBeforeReconnecting) {
  StartStore();
  AuthGroupRow row;
  SetField(row.groupName, "G");
  SetField(row.userName, "kept");
  ASSERT_EQ(0, ODBCReplaceAuthGroups(&row, 1));

  ASSERT_EQ(0, ODBCBeginTransaction());
  ASSERT_EQ(0, ODBCDeleteAuthGroups());
  EXPECT_EQ(-1, ODBCExecuteStatement("SELECT * FROM NO_SUCH_TABLE"));
  EXPECT_EQ(0, ODBCInTransaction());

  // The delete was given up, and no lock or transaction is left behind.
  EXPECT_EQ(db().Column("SELECT USERNAME FROM AUTHGROUPS"), (std::vector<std::string>{"kept"}));
  EXPECT_TRUE(db().Exec("INSERT INTO AUTHGROUPS(GROUPNAME, USERNAME) VALUES('G', 'other')"))
      << db().lastError();
  AuthEntry e = MakeEntry("AUTO");
  ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 1);  // committed at once
  EXPECT_EQ(2, ODBCReadAuthGroupRows());
}

TEST_P(StoreConnection, AKilledConnectionComesBackAtTheNextRequest) {
  if (!db().isPostgres()) GTEST_SKIP() << "only a server connection can be killed from outside";
  StartStore();
  AuthEntry e = MakeEntry("K1");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));

  SQLHSTMT stmt = ODBCStatement();
  ODBCResetStatement();
  SQLINTEGER pid = 0;
  SQLLEN indicator = 0;
  ASSERT_TRUE(ODBCSucceeded(SQLExecDirect(
      stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>("SELECT pg_backend_pid()")), SQL_NTS)));
  ASSERT_TRUE(ODBCSucceeded(SQLBindCol(stmt, 1, SQL_C_SLONG, &pid, sizeof pid, &indicator)));
  ASSERT_TRUE(ODBCSucceeded(SQLFetch(stmt)));
  ODBCResetStatement();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(db().Text("SELECT pg_terminate_backend(" + std::to_string(pid) + ")"), "1");

  // The request that meets the dead connection fails and reconnects ...
  int flag = 0;
  AuthEntry read;
  EXPECT_EQ(ODBCFindAuthEntry("QUORV", "K1", &read, &flag), nullptr);
  EXPECT_EQ(flag, 1);
  // ... and the next one is served.
  AuthEntry *found = ODBCFindAuthEntry("QUORV", "k1", &read, &flag);
  ASSERT_NE(found, nullptr) << Log();
  EXPECT_STREQ(found->reference, "K1");
  AuthEntry e2 = MakeEntry("K2");
  EXPECT_EQ(0, ODBCAddNewAuthEntry(&e2));
}

TEST_P(StoreConnection, TheDialectFollowsTheDriver) {
  ASSERT_EQ(0, ODBCConnect());
  ASSERT_NE(ODBCDialect(), nullptr);
  EXPECT_EQ(ODBCDialect()->dbms, db().isPostgres() ? StoreDbms::Postgres : StoreDbms::Sqlite);
  // The SQL Server column text never runs here: MRL_ROWID is numbered.
  ASSERT_EQ(0, ODBCCreateAuthTables());
  ASSERT_EQ(0, ODBCCompleteSchema());
  AuthEntry e = MakeEntry("R");
  ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST WHERE MRL_ROWID IS NULL"), 0);
  EXPECT_EQ(FindStoreDialect("Microsoft SQL Server"), GetStoreDialect(StoreDbms::SqlServer));
  EXPECT_EQ(FindStoreDialect("MySQL"), nullptr);
}

// A lock that another process holds fails a statement within the lock
// wait, whatever the driver's own default (minutes), and so does the
// reconnection after the failure: unless the operator set the driver's
// Timeout, in the connection string or the data source, which then holds.
// The failure is reported, and once the lock is gone the next statement
// is served.
TEST_P(StoreConnection, ALockHeldElsewhereFailsAStatementWithinItsWait) {
  if (db().isPostgres()) GTEST_SKIP() << "a file lock is SQLite's";
  StartStore();
  AuthEntry e = MakeEntry("L1");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e)) << Log();
  const std::string file = db().file();
  // Data sources of the test's own odbc.ini, one with a Timeout.
  const std::string ini = db().folder() + "/odbc.ini";
  orvixtest::WriteWholeFile(ini, "[orvix_plain]\nDriver=SQLite3\nDatabase=" + file +
                                     "\n\n[orvix_own]\nDriver=SQLite3\nDatabase=" + file +
                                     "\nTimeout=100\n");
  setenv("ODBCINI", ini.c_str(), 1);
  const std::string string = "Driver=SQLite3;Database=" + file;
  struct Case {
    const char *what;
    std::string source;
    int lockWait;  // 0: the default of 10 s
  } cases[] = {
      {"connection string", string, 400},
      {"connection string naming the library", "Driver={libsqlite3odbc.so};Database=" + file, 400},
      {"data source", "orvix_plain", 400},
      {"data source in a connection string", "DSN=orvix_plain", 400},
      {"connection string with a Timeout", string + ";timeout=100", 0},
      {"connection string with a Timeout and a data source", "DSN=orvix_plain;Timeout=100", 0},
      {"data source with a Timeout", "orvix_own", 0},
      {"connection string naming it", "DSN=orvix_own;StepAPI=0", 0},
  };
  for (const Case &c : cases) {
    ODBCSetConnectionTexts(c.source.c_str(), nullptr, nullptr);
    ODBCSetLockWait(c.lockWait);
    ASSERT_EQ(0, ODBCConnect()) << c.what << Log();
    // Held past the default wait (the locker goes at the end of the case).
    SqliteFileLocker locker;
    ASSERT_TRUE(locker.Lock(file, 2 * kODBCLockWaitMilliseconds)) << c.what;
    const size_t reports = CountInLog("database is locked");
    auto t0 = std::chrono::steady_clock::now();
    int flag = 0;
    AuthEntry found;
    EXPECT_EQ(ODBCFindAuthEntry("QUORV", "L1", &found, &flag), nullptr) << c.what;
    EXPECT_EQ(flag, 1) << c.what;
    // Well under the default wait, which a statement that ignored the set
    // one would take.
    EXPECT_LT(std::chrono::steady_clock::now() - t0,
              std::chrono::milliseconds(kODBCLockWaitMilliseconds / 2))
        << c.what;
    EXPECT_EQ(CountInLog("database is locked"), reports + 1) << c.what;
  }
  // The lock is gone with its process.
  int flag = 1;
  AuthEntry found;
  EXPECT_NE(ODBCFindAuthEntry("QUORV", "L1", &found, &flag), nullptr) << Log();
  EXPECT_EQ(flag, 0);
}

// A program that reads the store in an open transaction (a shell, a backup,
// a report tool) lets writes through, but a commit cannot take the file
// and fails once the lock wait is over. The failure is reported, nothing
// of the transaction is kept, and the store lets go of the file: once the
// reader has ended, another program reads at once, and the next write goes
// through.
TEST_P(StoreConnection, ACommitThatAReaderBlocksKeepsNothingAndLetsGoOfTheFile) {
  if (db().isPostgres()) GTEST_SKIP() << "a file lock is SQLite's";
  ODBCSetLockWait(300);  // the fixture restores the default
  StartStore();
  const std::string file = db().file();
  SqliteFileReader reader;
  ASSERT_TRUE(reader.Hold(file));
  ASSERT_EQ(0, ODBCBeginTransaction());
  AuthEntry e = MakeEntry("C1");
  ASSERT_EQ(0, ODBCInsertAuthEntry("QUORV", &e)) << Log();
  ASSERT_EQ(-1, ODBCEndTransaction(1));
  ODBCReportCurrentError();
  EXPECT_NE(Log().find("database is locked"), std::string::npos) << Log();
  EXPECT_EQ(0, ODBCInTransaction());
  ASSERT_TRUE(reader.Release());

  SqliteFileReader other;
  EXPECT_TRUE(other.Hold(file, 0) && other.Release()) << "the store still holds the file";
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
  AuthEntry next = MakeEntry("C2");
  EXPECT_EQ(0, ODBCInsertAuthEntry("QUORV", &next)) << Log();
  EXPECT_EQ(db().Column("SELECT reference FROM QUORV"), (std::vector<std::string>{"C2"}));
}

INSTANTIATE_TEST_SUITE_P(Dialects, StoreConnection, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
