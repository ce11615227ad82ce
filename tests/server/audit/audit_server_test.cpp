// The real server binary over loopback, with the login-server stand-in
// naming the audit service: its start and stop in the audit store, the
// digester started once and left to run, a store folder that appears only
// later, and the usage counters it keeps in its home directory.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/peers/digester/records.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/support/authclient.h"
#include "tests/support/hang_guard.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using orvixtest::U32Bytes;

// upc.dat from its layout: version 1, the day start, 1000 counts.
std::string UpcImage(uint32_t dayStart, const std::vector<uint32_t> &counts) {
  std::string b = U32Bytes(1) + U32Bytes(dayStart);
  for (size_t i = 0; i < 1000; ++i) b += U32Bytes(i < counts.size() ? counts[i] : 0);
  return b;
}

// The day start of now: midnight of today's local date counted as UTC (the
// tests run with TZ=UTC, as the server they start does).
uint32_t TodayStart() {
  time_t now = time(nullptr);
  return static_cast<uint32_t>(now - now % 86400);
}

class AuditedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = orvixtest::MakeTempDir("auditserver");
    ASSERT_FALSE(root_.empty());
    appData_ = root_ + "/appdata";
    storeFolder_ = appData_ + "/Talvane";
    storePath_ = storeFolder_ + "/Tessaly.SQLite";
    std::string programs = root_ + "/programs";
    digester_ = programs + "/Talvane/TessalyDigester.exe";
    record_ = root_ + "/digester.record";
    mkdir(appData_.c_str(), 0755);
    mkdir(storeFolder_.c_str(), 0755);
    mkdir(programs.c_str(), 0755);
    mkdir((programs + "/Talvane").c_str(), 0755);
    ASSERT_EQ(symlink(ORVIX_DIGESTER_BIN, digester_.c_str()), 0);
    standinPort_ = standin_.Start();
    ASSERT_NE(standinPort_, 0);
    engine_.SetAuditServer("127.0.0.1", 4000);
    server_.SetIni(
        orvixtest::LoginServerIni(standinPort_, "Driver=SQLite3;Database=" + root_ + "/auth.db"));
    server_.SetEnv("ORVIX_COMMON_APPDATA", appData_);
    server_.SetEnv("ORVIX_PROGRAM_FILES", programs);
    server_.SetEnv("DIGESTER_STANDIN_RECORD", record_);
    server_.SetEnv("DIGESTER_STANDIN_LINGER", "30");
  }
  void TearDown() override {
    if (server_.Running()) server_.Stop();
    // The digester was started by the server and outlives it: ended here.
    for (const DigesterRun &run : ReadDigesterRuns(record_))
      if (run.pid > 0) kill(static_cast<pid_t>(run.pid), SIGKILL);
    standin_.Stop();
    orvixtest::RemoveTree(root_);
  }
  void Start() {
    ASSERT_TRUE(server_.Start(ORVIX_SERVER_BIN)) << server_.Stdout() << server_.Stderr();
  }
  std::string Message(const char *verb) {
    return "Quorvane server " + std::string(verb) + " on port " + std::to_string(server_.Port()) +
           ", homeDir=" + server_.Home();
  }
  uint32_t Logon(const std::string &user, const std::string &password) {
    return orvixtest::LogOnOverWire(server_.Port(), user, password);
  }
  std::string Home(const char *name) { return orvixtest::ReadWholeFile(server_.Home() + name); }
  std::vector<DigesterRun> DigesterRuns(size_t atLeast) {
    for (int i = 0; i < orvixtest::kHangGuardMs / 25 && ReadDigesterRuns(record_).size() < atLeast;
         ++i)
      usleep(25000);
    return ReadDigesterRuns(record_);
  }

  std::string root_, appData_, storeFolder_, storePath_, digester_, record_;
  orvixtest::LoginStandin standin_;
  loginserver::Engine &engine_ = standin_.Engine();
  uint16_t standinPort_ = 0;
  orvixtest::ServerProcess server_;
};

TEST_F(AuditedServer, StartAndStopAreRecordedAndTheDigesterRunsOnItsOwn) {
  Start();
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 1u) << server_.Stderr();
  EXPECT_EQ(rows[0].messageId, 1);
  EXPECT_EQ(rows[0].component, "Authorise Server");
  EXPECT_EQ(rows[0].action, 101);
  EXPECT_TRUE(rows[0].subactionNull);
  EXPECT_EQ(rows[0].failed, 0);
  EXPECT_TRUE(rows[0].responseNull);
  size_t eu = rows[0].xml.find("<eu>");
  EXPECT_EQ(rows[0].xml.substr(0, eu), "<audit><c>Authorise Server</c>");
  EXPECT_NE(rows[0].xml.find("</eu><a>101</a><env>Live</env><msg>" + Message("starting") +
                             "</msg></audit>"),
            std::string::npos)
      << rows[0].xml;

  // Started once, with no arguments, nothing of the server's but its three
  // standard descriptors (on /dev/null), and not the server's child; still
  // running while the server serves.
  std::vector<DigesterRun> runs = DigesterRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{digester_});
  EXPECT_EQ(runs[0].fds, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(runs[0].stdinTarget, "/dev/null");
  EXPECT_EQ(runs[0].stdoutTarget, "/dev/null");
  EXPECT_NE(runs[0].ppid, static_cast<long>(server_.Pid()));
  EXPECT_EQ(kill(static_cast<pid_t>(runs[0].pid), 0), 0);

  // A request of a logged-on user is served as before.
  uint32_t id = Logon("alice", "alice123");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(orvixtest::RoundTrip(server_.Port(), id, 8003, 0, ""),
            orvixtest::HeaderBytes(2, 1) + orvixtest::HeaderBytes(3, 0));

  EXPECT_EQ(server_.Stop(), 0) << server_.Stderr();
  rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].action, 102);
  EXPECT_NE(rows[1].xml.find("</eu><a>102</a><env>Live</env><msg>" + Message("stopping") +
                             "</msg></audit>"),
            std::string::npos)
      << rows[1].xml;
  EXPECT_EQ(rows[1].xml.find("<iu>"), std::string::npos) << "the stop has no request user";
  EXPECT_EQ(ReadDigesterRuns(record_).size(), 1u);
  EXPECT_EQ(kill(static_cast<pid_t>(runs[0].pid), 0), 0) << "the digester outlives the server";
}

TEST_F(AuditedServer, WithoutAnAuditServiceNothingIsAudited) {
  engine_.SetAuditServer("", 0);
  Start();
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_NE(access(storePath_.c_str(), F_OK), 0);
  usleep(300000);
  EXPECT_TRUE(ReadDigesterRuns(record_).empty());
  EXPECT_EQ(server_.Stderr().find("audit"), std::string::npos) << server_.Stderr();
}

// The store's folder is missing at the start: the start record is lost and
// said so, auditing stays on, and the stop record finds the folder that
// has appeared meanwhile.
TEST_F(AuditedServer, StoreFolderThatAppearsLaterGetsTheStop) {
  rmdir(storeFolder_.c_str());
  Start();
  EXPECT_TRUE(server_.WaitForOutput("Failed to audit message >" + Message("starting") +
                                    "< audit last err=-10, sockErr=0"))
      << server_.Stderr();
  EXPECT_NE(server_.Stderr().find("Can't open database: " + storePath_), std::string::npos);
  EXPECT_NE(server_.Stderr().find("SQLError:audit store " + storePath_ + " is not open"),
            std::string::npos)
      << server_.Stderr();
  mkdir(storeFolder_.c_str(), 0755);
  EXPECT_EQ(server_.Stop(), 0);
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 1u) << server_.Stderr();
  EXPECT_EQ(rows[0].action, 102);
  EXPECT_EQ(DigesterRuns(1).size(), 1u);
}

// upc.dat is read at the start; the day has passed, so the first request
// that is dispatched puts its counts into the history and starts the day
// from zero. Users without a counter slot get one, stored at the login
// server.
TEST_F(AuditedServer, UsageDayRollsBeforeTheFirstDispatchedRequest) {
  engine_.SetAuditServer("", 0);
  uint32_t twoDaysAgo = TodayStart() - 2 * 86400;
  std::string old = UpcImage(twoDaysAgo, {5, 0, 2});
  orvixtest::WriteWholeFile(server_.Home() + "upc.dat", old);
  Start();
  EXPECT_EQ(Home("upc.dat"), old);
  uint32_t id = Logon("alice", "alice123");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Home("upc.dat"), old) << "a logon is not dispatched";
  EXPECT_NE(access((server_.Home() + "upchist.dat").c_str(), F_OK), 0);

  EXPECT_EQ(orvixtest::RoundTrip(server_.Port(), id, 8003, 0, ""),
            orvixtest::HeaderBytes(2, 1) + orvixtest::HeaderBytes(3, 0));
  std::string block(4000, '\0');
  block[0] = 5;
  block[8] = 2;
  EXPECT_EQ(Home("upchist.dat"), U32Bytes(1) + block);
  EXPECT_EQ(Home("upc.dat"), UpcImage(TodayStart(), {}));
  // The next request rolls nothing more.
  EXPECT_EQ(orvixtest::RoundTrip(server_.Port(), id, 8003, 0, ""),
            orvixtest::HeaderBytes(2, 1) + orvixtest::HeaderBytes(3, 0));
  EXPECT_EQ(Home("upchist.dat").size(), 4004u);

  std::vector<std::string> slots;
  for (const loginserver::RequestRecord &r : engine_.Records())
    if (r.command == loginserver::kSetUserAppValueCmd && r.args.size() == 5 &&
        r.args[3].Text() == "PCO")
      slots.push_back(r.args[0].Text() + "=" + r.args[4].Text());
  EXPECT_EQ(slots, (std::vector<std::string>{"admin=1", "alice=2", "bob=3", "carol=4"}));
  EXPECT_EQ(server_.Stop(), 0);
}

TEST_F(AuditedServer, UsageFileIsMadeAtTheStart) {
  engine_.SetAuditServer("", 0);
  Start();
  EXPECT_EQ(Home("upc.dat"), UpcImage(TodayStart(), {}));
  EXPECT_EQ(server_.Stop(), 0);
}

}  // namespace
