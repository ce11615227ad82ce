// The real server with a rules file in its home: the routes reach the
// database at start-up, and a rules file changed while it runs is reloaded
// before the next dispatched request, not before.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <sys/time.h>

#include <gtest/gtest.h>

#include "tests/server/rules/rules_fixture.h"
#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"
#include "tests/support/store_fixture.h"

namespace {

// The line CheckUpdatedRules logs when it reloads; the test finds it in the server's combined
// stdout and stderr, and its absence shows that no reload has happened yet.
constexpr const char *kReloadLine = "CheckUpdatedRules:Newer rules detected so loading them";

// The route "Purchase" has two states, bob and the group \Buyers, and "Default" has one state,
// alice. Each route's states follow its 296-byte record, and its stateCount is at offset 36.
// "Supplier" at offset 72 is Default's second user-data name, and the test expects to find it at
// udpos 2.
Bytes TwoRoutes() {
  Bytes b = RulesHeader(2);
  Append(b, Image(296).Text(0, "Purchase").Word(36, 2).bytes);
  Append(b, Image(136).Text(0, "bob").bytes);
  Append(b, Image(136).Text(0, "\\Buyers").bytes);
  Append(b, Image(296).Text(0, "Default").Word(36, 1).Text(72, "Supplier").bytes);
  Append(b, Image(136).Text(0, "alice").bytes);
  return b;
}

// Sets both access and modification time to `when` with no microseconds, so the stamp the server
// compares is exactly that second. A failing ASSERT returns only from this helper.
void SetModifiedTime(const std::string &path, time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

class RulesServer : public StoreTest {
 protected:
  // Logs on as alice: the logon id, 0 on failure.
  uint32_t Logon() { return orvixtest::LogOnOverWire(server_.Port(), "alice", "alice123"); }

  // Answers the server's logon checks; the port it starts on goes into the server's ini.
  orvixtest::LoginStandin standin_;
  orvixtest::ServerProcess server_;
};

TEST_P(RulesServer, RoutesReachTheDatabaseAndAChangedFileIsReloadedBeforeTheNextRequest) {
  uint16_t loginPort = standin_.Start();
  ASSERT_NE(loginPort, 0);
  std::string rules = server_.Home() + "authrules.dat";
  WriteBytes(rules, TwoRoutes());
  // Stamped 100 seconds in the past, so a later write stamped 50 seconds back is strictly newer
  // than what start-up loaded.
  SetModifiedTime(rules, time(nullptr) - 100);
  server_.SetIni(orvixtest::LoginServerIni(loginPort, db().connectionString()) +
                 "default_route=default\n");
  ASSERT_TRUE(server_.Start(ORVIX_SERVER_BIN)) << server_.Stdout() << server_.Stderr();

  // Sorting by route and then state puts Default first and Purchase's states in order, so bob
  // comes before \Buyers in the assignedTo column.
  const std::string order = " FROM AUTHRULES ORDER BY routeName, stateNumber";
  EXPECT_EQ(db().Column("SELECT routeName" + order),
            (std::vector<std::string>{"Default", "Purchase", "Purchase"}));
  EXPECT_EQ(db().Column("SELECT assignedTo" + order),
            (std::vector<std::string>{"alice", "bob", "\\Buyers"}));
  EXPECT_EQ(db().Text("SELECT udname FROM AUTHUDNAMES WHERE udpos = 2"), "Supplier");
  // Default's first user-data name is empty, so the placeholder "User 1" is expected in its place.
  EXPECT_EQ(db().Text("SELECT udname FROM AUTHUDNAMES WHERE udpos = 1"), "User 1");

  uint32_t logonId = Logon();
  ASSERT_NE(logonId, 0u) << server_.Stderr();
  // A request the table does not serve still runs the preparation steps.
  const std::string rejected = orvixtest::HeaderBytes(2, 1) + orvixtest::HeaderBytes(3, 0);
  EXPECT_EQ(orvixtest::RoundTrip(server_.Port(), logonId, 8027, 0), rejected);
  EXPECT_EQ(server_.Stdout().append(server_.Stderr()).find(kReloadLine), std::string::npos)
      << "nothing changed yet";

  Bytes one = RulesHeader(1);
  Append(one, Image(296).Text(0, "Other").bytes);
  WriteBytes(rules, one);
  // Newer than the stamp of the start-up load, so the next dispatched request must reload the
  // file.
  SetModifiedTime(rules, time(nullptr) - 50);
  EXPECT_EQ(server_.Stdout().append(server_.Stderr()).find(kReloadLine), std::string::npos)
      << "not before a request";
  EXPECT_EQ(orvixtest::RoundTrip(server_.Port(), logonId, 8027, 0), rejected);
  // Waits for the line instead of checking it at once, since the log may appear after the reply.
  EXPECT_TRUE(server_.WaitForOutput(kReloadLine)) << server_.Stderr();

  // The stderr shown on failure is cut to 4000 characters.
  EXPECT_EQ(server_.Stop(), 0) << server_.Stderr().substr(0, 4000);
  standin_.Stop();
}

INSTANTIATE_TEST_SUITE_P(Dialects, RulesServer, ::testing::ValuesIn(AvailableStoreDialects()),
                         DialectName);

}  // namespace
