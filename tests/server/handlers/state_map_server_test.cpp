// The state map through the real server over loopback: 8006 and 8007, the
// map kept across a restart, a map of an unknown version stopping the
// start, and a start with -u turning the map into the rules file.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>

#include <gtest/gtest.h>

#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"

namespace {

using orvixtest::HeaderBytes;
using orvixtest::U32Bytes;

void PutWord(std::string &bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// One 356-byte record typed from its layout; the uninterpreted ranges carry
// a pattern that must come back unchanged.
std::string Record(const std::string &route, uint32_t version, uint32_t state,
                   const std::string &recipient, uint32_t accept, uint32_t reject, uint32_t query) {
  std::string r(356, '\0');
  r.replace(0, route.size(), route);
  PutWord(r, 32, version);
  PutWord(r, 36, state);
  for (int i = 0; i < 32; ++i) r[40 + i] = static_cast<char>(0xC0 + i);
  r.replace(72, recipient.size(), recipient);
  PutWord(r, 200, accept);
  PutWord(r, 204, reject);
  PutWord(r, 208, query);
  for (int i = 0; i < 144; ++i) r[212 + i] = static_cast<char>(i + 3);
  return r;
}

std::string MapFile(uint32_t version, uint32_t count, const std::string &records) {
  return U32Bytes(version) + U32Bytes(count) + records;
}

class StateMapServer : public ::testing::Test {
 protected:
  void SetUp() override {
    loginPort_ = standin_.Start();
    ASSERT_NE(loginPort_, 0);
    NewServer();
  }
  void TearDown() override {
    if (server_->Running()) {
      EXPECT_EQ(server_->Stop(), 0) << server_->Stderr();
    }
    standin_.Stop();
  }
  // A server in a home of its own, with the named files of the last one's
  // home, as for a restart of the same installation.
  void NewServer(const std::vector<std::string> &files = {}) {
    std::unique_ptr<orvixtest::ServerProcess> next(new orvixtest::ServerProcess);
    next->SetIni(orvixtest::LoginServerIni(
        loginPort_, "Driver=SQLite3;Database=" + next->Home() + "quorv.sqlite"));
    for (const std::string &f : files)
      orvixtest::WriteWholeFile(next->Home() + f, orvixtest::ReadWholeFile(server_->Home() + f));
    server_ = std::move(next);
  }
  void Start() {
    ASSERT_TRUE(server_->Start(ORVIX_SERVER_BIN)) << server_->Stdout() << server_->Stderr();
  }
  std::string MapPath() const { return server_->Home() + "statemap.dat"; }

  uint32_t Logon(const std::string &user, const std::string &password) {
    return orvixtest::LogOnOverWire(server_->Port(), user, password);
  }
  // 8007: the count and the records.
  std::string Put(uint32_t logonId, uint32_t count, const std::string &records,
                  uint32_t size = 356) {
    return orvixtest::RoundTrip(server_->Port(), logonId, 8007, size, U32Bytes(count) + records);
  }
  std::string Get(uint32_t logonId, uint32_t size = 356) {
    return orvixtest::RoundTrip(server_->Port(), logonId, 8006, size);
  }

  orvixtest::LoginStandin standin_;
  uint16_t loginPort_ = 0;
  std::unique_ptr<orvixtest::ServerProcess> server_;
};

const std::string kAccepted = HeaderBytes(2, 1);

TEST_F(StateMapServer, AnAdministratorReplacesTheMapAndEveryoneReadsIt) {
  Start();
  const uint32_t admin = Logon("admin", "admin123");
  const uint32_t alice = Logon("alice", "alice123");
  ASSERT_NE(admin, 0u);
  ASSERT_NE(alice, 0u);
  EXPECT_EQ(Get(alice), kAccepted + HeaderBytes(4, uint32_t(-1))) << "no map yet";

  const std::string records = Record("Invoices", 1, 1, "alice", 2, 2048, 4097) +
                              Record("Invoices", 1, 2, "\\Buyers", 1024, 2048, 4098);
  EXPECT_EQ(Put(admin, 2, records), kAccepted + HeaderBytes(2, 0));
  EXPECT_EQ(orvixtest::ReadWholeFile(MapPath()), MapFile(1, 2, records));
  EXPECT_EQ(Get(alice), kAccepted + HeaderBytes(2, 2) + records);

  // Not for other users: the map and its file stay as they were.
  EXPECT_EQ(Put(alice, 1, Record("Mine", 1, 1, "alice", 1024, 2048, 4097)),
            kAccepted + HeaderBytes(6000, 0));
  EXPECT_EQ(orvixtest::ReadWholeFile(MapPath()), MapFile(1, 2, records));
  EXPECT_TRUE(server_->WaitForOutput(
      "A user without administrator priviledge tried to replace the state map"));

  // Another record size in the header is refused by both.
  EXPECT_EQ(Get(alice, 355), kAccepted + HeaderBytes(4, 0));
  EXPECT_EQ(Put(admin, 1, Record("X", 1, 1, "a", 1, 1, 1), 4700), kAccepted + HeaderBytes(4, 0));

  // A count no server would hold is refused before anything is allocated.
  EXPECT_EQ(Put(admin, 0xFFFFFFFFu, ""), kAccepted + HeaderBytes(4, uint32_t(-1)));
  // Records that do not all come end the request without a reply.
  {
    orvixtest::AuthClient c;
    ASSERT_TRUE(c.Connect(server_->Port()));
    ASSERT_TRUE(c.SendRequest(admin, 8007, 356) && c.SendU32(3) && c.SendText(records));
    shutdown(c.Socket(), SHUT_WR);
    EXPECT_EQ(c.ReadToEnd(), kAccepted);
  }
  EXPECT_EQ(Get(alice), kAccepted + HeaderBytes(2, 2) + records) << "the map is unchanged";

  // The map survives a restart.
  ASSERT_EQ(server_->Stop(), 0);
  NewServer({"statemap.dat"});
  Start();
  const uint32_t bob = Logon("bob", "bob123");
  EXPECT_EQ(Get(bob), kAccepted + HeaderBytes(2, 2) + records);

  // An empty map leaves an empty file and no map to read.
  const uint32_t admin2 = Logon("admin", "admin123");
  EXPECT_EQ(Put(admin2, 0, ""), kAccepted + HeaderBytes(2, 0));
  EXPECT_EQ(orvixtest::ReadWholeFile(MapPath()), MapFile(1, 0, ""));
  EXPECT_EQ(Get(bob), kAccepted + HeaderBytes(4, uint32_t(-1)));
}

TEST_F(StateMapServer, AMapOfAnotherVersionStopsTheStart) {
  orvixtest::WriteWholeFile(MapPath(), MapFile(2, 1, Record("R", 1, 1, "alice", 1024, 2048, 4097)));
  EXPECT_EQ(server_->RunToExit(ORVIX_SERVER_BIN), 2);
  EXPECT_NE((server_->Stdout() + server_->Stderr()).find("Error reading routemap"),
            std::string::npos)
      << server_->Stdout() << server_->Stderr();
}

// An older installation: a state map and no rules file. With -u the map
// becomes the rules file before the rules are loaded.
TEST_F(StateMapServer, UpgradeTurnsTheMapIntoTheRulesFile) {
  orvixtest::WriteWholeFile(MapPath(),
                            MapFile(1, 2,
                                    Record("Invoices", 2, 1, "alice", 2, 2048, 4097) +
                                        Record("Invoices", 2, 2, "bob", 1024, 2048, 4097)));
  server_->SetSwitches({"-u"});
  Start();
  const std::string rules = orvixtest::ReadWholeFile(server_->Home() + "authrules.dat");
  ASSERT_GE(rules.size(), 8u + 296u);
  EXPECT_EQ(rules.substr(0, 8), U32Bytes(3) + U32Bytes(1)) << "version 3, one route";
  EXPECT_EQ(rules.substr(8, 12), std::string("Invoices V2\0", 12));
  const uint32_t alice = Logon("alice", "alice123");
  EXPECT_EQ(orvixtest::RoundTrip(server_->Port(), alice, 8006, 356),
            kAccepted + HeaderBytes(2, 2) + Record("Invoices", 2, 1, "alice", 2, 2048, 4097) +
                Record("Invoices", 2, 2, "bob", 1024, 2048, 4097))
      << "the map itself is still served";

  // A start with -u leaves a rules file of version 3 alone.
  ASSERT_EQ(server_->Stop(), 0);
  NewServer({"statemap.dat"});
  orvixtest::WriteWholeFile(server_->Home() + "authrules.dat", U32Bytes(3) + U32Bytes(0));
  server_->SetSwitches({"-u"});
  Start();
  EXPECT_EQ(orvixtest::ReadWholeFile(server_->Home() + "authrules.dat"), U32Bytes(3) + U32Bytes(0));
}

}  // namespace
