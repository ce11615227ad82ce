// The real server program against each database: the first start makes
// the schema, entries written through the store survive restarts, and a
// start on a complete schema changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

class StoreServer : public StoreTest {
 protected:
  // Runs the server once: start, wait until it listens, stop. Gives what it
  // printed.
  std::string RunServerOnce(uint16_t loginPort) {
    orvixtest::ServerProcess server;
    server.SetIni(orvixtest::LoginServerIni(loginPort, db().connectionString()));
    bool started = server.Start(ORVIX_SERVER_BIN);
    std::string output = server.Stdout() + server.Stderr();
    EXPECT_TRUE(started) << output;
    EXPECT_EQ(server.Stop(SIGTERM), 0) << server.Stderr();
    return server.Stdout() + server.Stderr();
  }
};

TEST_P(StoreServer, FirstStartMakesTheSchemaAndEntriesSurviveRestarts) {
  orvixtest::LoginStandin loginServer;
  uint16_t loginPort = loginServer.Start();
  ASSERT_NE(loginPort, 0);

  std::string first = RunServerOnce(loginPort);
  EXPECT_NE(first.find("Creating MRL_ROWID column on AUTHHIST"), std::string::npos) << first;
  EXPECT_NE(first.find("Creating index on column entryTime in AUTHHIST"), std::string::npos);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHGUID"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHUDNAMES"), 8);

  // An entry written through the store between two runs.
  ASSERT_EQ(0, ODBCConnect());
  AuthEntry e = MakeEntry("SURVIVOR");
  ASSERT_EQ(0, ODBCAddNewAuthEntry(&e));
  ASSERT_EQ(0, ODBCAddAuthHistory(&e));
  ODBCFreeHandles();

  std::string second = RunServerOnce(loginPort);
  EXPECT_EQ(second.find("Creating"), std::string::npos) << second;
  EXPECT_EQ(second.find("Error initialising ODBC system"), std::string::npos) << second;

  ASSERT_EQ(0, ODBCConnect());
  AuthEntry read;
  AuthEntry *found = ODBCFindCurrentAuthEntry("survivor", &read);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->reference, "SURVIVOR");
  EXPECT_EQ(found->action, 6);
  int32_t count = 10;
  AuthEntry *history = ODBCGetAuthHistory("SURVIVOR", &count);
  EXPECT_EQ(count, 1);
  std::free(history);
  loginServer.Stop();
}

TEST_P(StoreServer, ADatabaseThatCannotBeReachedStopsTheStart) {
  orvixtest::LoginStandin loginServer(false);  // no users
  uint16_t loginPort = loginServer.Start();
  ASSERT_NE(loginPort, 0);
  orvixtest::ServerProcess server;
  server.SetIni(orvixtest::LoginServerIni(loginPort, "Driver=NoSuchDriver;Pwd=Hidden99") +
                "ODBCPassword=PLAIN:Secret77\n");
  int status = server.RunToExit(ORVIX_SERVER_BIN);
  std::string output = server.Stdout() + server.Stderr();
  EXPECT_NE(status, -1) << output;  // it ends by itself
  EXPECT_NE(output.find("Error initialising ODBC system"), std::string::npos) << output;
  EXPECT_EQ(output.find("Secret77"), std::string::npos) << output;
  EXPECT_EQ(output.find("Hidden99"), std::string::npos) << output;
  loginServer.Stop();
}

// -c starts up (which already makes missing tables), then finds the entry
// tables there: that counts as created, is logged, and the run ends with 0
// without listening.
TEST_P(StoreServer, CreateSwitchRunsTheTableCreationAndEnds) {
  orvixtest::LoginStandin loginServer;
  uint16_t loginPort = loginServer.Start();
  ASSERT_NE(loginPort, 0);
  orvixtest::ServerProcess server;
  server.SetIni(orvixtest::LoginServerIni(loginPort, db().connectionString()));
  server.SetSwitches({"-c"});
  int status = server.RunToExit(ORVIX_SERVER_BIN);
  std::string output = server.Stdout() + server.Stderr();
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Created Auth tables"), std::string::npos) << output;
  EXPECT_EQ(output.find("creating auth tables"), std::string::npos) << output;
  EXPECT_EQ(output.find("Listening for authorise client requests"), std::string::npos) << output;
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db().Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
  loginServer.Stop();
}

INSTANTIATE_TEST_SUITE_P(Dialects, StoreServer, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
