// The audit store in-process: its file and table, the rows it inserts, the
// retry rule against a store another process holds locked or a folder that
// is missing, the digester it starts, and auditing switched on and off.
#include "server/audit/audit_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/account.h"
#include "server/audit/audit.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"
#include "tests/peers/digester/records.h"
#include "tests/server/audit/audit_rows.h"
#include "tests/support/hang_guard.h"
#include "tests/support/log_capture.h"
#include "tests/support/sqlite_locker.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kCreateTable[] =
    "CREATE TABLE TEMPAUDIT(rowid integer primary key autoincrement, messageID integer, "
    "component varchar(20), action integer, subaction varchar(20), xml TEXT, failed int, "
    "response TEXT)";

class AuditStoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    appData_ = Path("appdata");
    programs_ = Path("programs");
    mkdir(appData_.c_str(), 0755);
    mkdir(programs_.c_str(), 0755);
    storeFolder_ = appData_ + "/Talvane";
    storePath_ = storeFolder_ + "/Tessaly.SQLite";
    setenv("ORVIX_COMMON_APPDATA", appData_.c_str(), 1);
    setenv("ORVIX_PROGRAM_FILES", programs_.c_str(), 1);
    errors_ = tmpfile();
    ASSERT_NE(errors_, nullptr);
    SetAuditErrorStream(errors_);
    ResetAuditing();
    SetUsersOptions(UsersOptions());
  }
  void TearDown() override {
    ResetAuditing();
    if (store_ != nullptr) CloseAuditStore(store_);
    SetUsersOptions(UsersOptions());
    SetAuditErrorStream(nullptr);
    SetAuditBusyTimeout(0);
    if (errors_ != nullptr) fclose(errors_);
    unsetenv("ORVIX_COMMON_APPDATA");
    unsetenv("ORVIX_PROGRAM_FILES");
    unsetenv("DIGESTER_STANDIN_RECORD");
    unsetenv("DIGESTER_STANDIN_LINGER");
    TempDirTest::TearDown();
  }
  // What the store wrote to its error output so far.
  std::string Errors() {
    fflush(errors_);
    rewind(errors_);
    std::string text;
    char chunk[1024];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, errors_)) > 0) text.append(chunk, n);
    fseek(errors_, 0, SEEK_END);
    return text;
  }
  int Write(int code, const char *message) {
    return WriteAuditRecord(store_, 1, "Authorise Server", "", nullptr, code, nullptr, nullptr,
                            "Live", message, nullptr, nullptr);
  }
  static std::string Account() { return "<eu>" + GetProcessAccountName() + "</eu>"; }

  std::string appData_, programs_, storeFolder_, storePath_;
  FILE *errors_ = nullptr;
  AuditStore *store_ = nullptr;
};

TEST_F(AuditStoreTest, HandleNeedsAHostOfAtMost256CharactersAndAPort) {
  EXPECT_EQ(OpenAuditStore(nullptr, 1), nullptr);
  EXPECT_EQ(OpenAuditStore(std::string(257, 'h').c_str(), 1), nullptr);
  EXPECT_EQ(OpenAuditStore("audit.example", 0), nullptr);
  EXPECT_EQ(GetAuditLastError(nullptr), -2);
  EXPECT_EQ(GetAuditSocketError(nullptr), -2);
  EXPECT_EQ(WriteAuditRecord(nullptr, 1, "c", "", "", 1, nullptr, nullptr, "", "m", "", ""), 0);
  mkdir(storeFolder_.c_str(), 0755);
  store_ = OpenAuditStore(std::string(256, 'h').c_str(), 7);
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(store_->serverName, std::string(256, 'h'));
  EXPECT_EQ(store_->port, 7u);
  EXPECT_EQ(store_->storePath, storePath_);
  EXPECT_EQ(GetAuditLastError(store_), 0);
}

TEST_F(AuditStoreTest, RowsGoIntoTheTableItCreates) {
  mkdir(storeFolder_.c_str(), 0755);
  store_ = OpenAuditStore("audit.example", 4000);
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(AuditTableSql(storePath_), kCreateTable);
  ASSERT_EQ(WriteAuditRecord(store_, 8, "Authorise Server", "alice", "ext\\user", 8, "RoutingRules",
                             nullptr, "Live", "Updated rules", nullptr, nullptr),
            0);
  ASSERT_EQ(Write(102, "stop"), 0);
  EXPECT_EQ(WriteAuditRecord(store_, 9, "c", "", "", 1, nullptr, nullptr, "", "m", "", ""), -2);
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].messageId, 8);
  EXPECT_EQ(rows[0].component, "Authorise Server");
  EXPECT_EQ(rows[0].action, 8);
  EXPECT_FALSE(rows[0].subactionNull);
  EXPECT_EQ(rows[0].subaction, "RoutingRules");
  EXPECT_EQ(rows[0].xml,
            "<audit><c>Authorise Server</c><iu>alice</iu><eu>ext\\user</eu><a>8</a>"
            "<sa>RoutingRules</sa><env>Live</env><msg>Updated rules</msg></audit>");
  EXPECT_EQ(rows[0].failed, 0);
  EXPECT_TRUE(rows[0].responseNull);
  // Without an external user the account that runs the server is named.
  EXPECT_EQ(rows[1].messageId, 1);
  EXPECT_TRUE(rows[1].subactionNull);
  EXPECT_EQ(rows[1].xml, "<audit><c>Authorise Server</c>" + Account() +
                             "<a>102</a><env>Live</env><msg>stop</msg></audit>");
  // A second handle on the same file finds the table and adds to it.
  CloseAuditStore(store_);
  store_ = OpenAuditStore("audit.example", 4000);
  ASSERT_EQ(Write(101, "again"), 0);
  EXPECT_EQ(ReadAuditRows(storePath_).size(), 3u);
  EXPECT_EQ(Errors(), "");
}

// The digester holds the file for a moment: the insert waits for it.
TEST_F(AuditStoreTest, ShortLockIsWaitedFor) {
  mkdir(storeFolder_.c_str(), 0755);
  store_ = OpenAuditStore("audit.example", 4000);
  constexpr int kHoldMs = 1500;
  // Taken before the lock: the insert can end no sooner than the hold.
  Clock::time_point t0 = Clock::now();
  SqliteFileLocker locker;
  ASSERT_TRUE(locker.Lock(storePath_, kHoldMs));
  EXPECT_EQ(Write(101, "waited"), 0);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(kHoldMs));
  EXPECT_TRUE(locker.Wait());
  ASSERT_EQ(ReadAuditRows(storePath_).size(), 1u);
  EXPECT_EQ(Errors(), "");
}

// A lock held beyond the busy time: the failed attempt is reported, the
// store closed, a second later reopened, and the record stored then.
TEST_F(AuditStoreTest, LockBeyondTheBusyTimeIsRetried) {
  mkdir(storeFolder_.c_str(), 0755);
  constexpr int kBusyMs = 200;
  SetAuditBusyTimeout(kBusyMs);
  store_ = OpenAuditStore("audit.example", 4000);
  // Held as long as the first attempt and the pause after it: however late
  // the first attempt starts, it finds the lock, and the retry, which waits
  // its busy time after the pause, finds it gone.
  SqliteFileLocker locker;
  ASSERT_TRUE(locker.Lock(storePath_, kBusyMs + kAuditRetryPauseMs));
  Clock::time_point t0 = Clock::now();
  EXPECT_EQ(Write(101, "retried"), 0);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(kAuditRetryPauseMs));
  EXPECT_TRUE(locker.Wait());
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].xml.find("<msg>retried</msg>"), std::string::npos);
  EXPECT_EQ(Errors(), "SQLError:database is locked\n");
  EXPECT_EQ(GetAuditLastError(store_), 0);
}

// A lock held throughout: the reopening fails too, and the record is lost
// as the retry rule says; the next record, once the lock is gone, is
// stored.
TEST_F(AuditStoreTest, LockHeldThroughoutLosesThatRecordOnly) {
  mkdir(storeFolder_.c_str(), 0755);
  SetAuditBusyTimeout(200);
  store_ = OpenAuditStore("audit.example", 4000);
  SqliteFileLocker locker;
  ASSERT_TRUE(locker.Lock(storePath_, 3000));
  EXPECT_EQ(Write(101, "lost"), -10);
  EXPECT_EQ(GetAuditLastError(store_), -10);
  EXPECT_EQ(GetAuditSocketError(store_), 0);
  EXPECT_TRUE(locker.Wait());
  std::string errors = Errors();
  EXPECT_EQ(errors.find("SQLError:database is locked\n"), 0u) << errors;
  EXPECT_NE(errors.find("Error creating table SQL error: database is locked\n"), std::string::npos)
      << errors;
  EXPECT_EQ(Write(102, "kept"), 0);
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].xml.find("<msg>kept</msg>"), std::string::npos);
}

// A store that opens but refuses every insert (a trigger of the test's):
// three attempts, each reported and followed by a pause and a reopening,
// then -10.
TEST_F(AuditStoreTest, ThirdFailedAttemptEndsTheTries) {
  mkdir(storeFolder_.c_str(), 0755);
  store_ = OpenAuditStore("audit.example", 4000);
  ASSERT_EQ(GetAuditLastError(store_), 0);
  ASSERT_EQ(ExecOnStore(storePath_,
                        "CREATE TRIGGER refuse BEFORE INSERT ON TEMPAUDIT BEGIN "
                        "SELECT RAISE(ABORT, 'refused by the test'); END"),
            "");
  Clock::time_point t0 = Clock::now();
  EXPECT_EQ(Write(102, "refused"), -10);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(3000));
  EXPECT_EQ(GetAuditLastError(store_), -10);
  EXPECT_EQ(Errors(),
            "SQLError:refused by the test\nSQLError:refused by the test\n"
            "SQLError:refused by the test\n");
  EXPECT_TRUE(ReadAuditRows(storePath_).empty());
}

// A missing folder: the handle is made, the store is not open, auditing
// stays on, and each record tries to open the store again. The failure
// text says what is wrong, not a null connection's "out of memory".
TEST_F(AuditStoreTest, MissingFolderIsRetriedWithEachRecord) {
  store_ = OpenAuditStore("audit.example", 4000);
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(GetAuditLastError(store_), -10);
  EXPECT_EQ(Errors(), "Can't open database: " + storePath_ + "\n");
  EXPECT_EQ(Write(101, "no folder"), -10);
  std::string errors = Errors();
  EXPECT_NE(errors.find("SQLError:audit store " + storePath_ + " is not open\n"), std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("out of memory"), std::string::npos) << errors;

  mkdir(storeFolder_.c_str(), 0755);
  EXPECT_EQ(Write(101, "folder made"), 0);
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].xml.find("<msg>folder made</msg>"), std::string::npos);
}

// The digester is started once, when the handle is made, and not waited
// for; reopening the store does not start it again.
TEST_F(AuditStoreTest, DigesterStartsOnceAndIsNotWaitedFor) {
  std::string folder = programs_ + "/Talvane";
  mkdir(folder.c_str(), 0755);
  std::string digester = folder + "/TessalyDigester.exe";
  ASSERT_EQ(symlink(ORVIX_DIGESTER_BIN, digester.c_str()), 0);
  std::string record = Path("digester.record");
  setenv("DIGESTER_STANDIN_RECORD", record.c_str(), 1);
  setenv("DIGESTER_STANDIN_LINGER", "30", 1);  // ended by the test

  Clock::time_point t0 = Clock::now();
  store_ = OpenAuditStore("audit.example", 4000);  // no store folder: not open
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(orvixtest::kLoadMarginMs));
  EXPECT_EQ(Write(101, "reopened"), -10);  // reopens the store
  for (int i = 0; i < orvixtest::kHangGuardMs / 25 && ReadDigesterRuns(record).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::vector<DigesterRun> runs = ReadDigesterRuns(record);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{digester});
  EXPECT_EQ(runs[0].fds, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(runs[0].stdinTarget, "/dev/null");
  EXPECT_NE(runs[0].ppid, static_cast<long>(getpid()));
  EXPECT_NE(runs[0].sid, static_cast<long>(getsid(0)));
  EXPECT_EQ(kill(static_cast<pid_t>(runs[0].pid), 0), 0) << "it should still be running";
  kill(static_cast<pid_t>(runs[0].pid), SIGKILL);
}

class AuditingTest : public AuditStoreTest {
 protected:
  void SetUp() override {
    AuditStoreTest::SetUp();
    mkdir(storeFolder_.c_str(), 0755);
  }
};

// The start and the stop name no user; a record between them names the
// user it is given.
TEST_F(AuditingTest, StartAndStopOfTheServer) {
  AuthUser alice = {};
  std::strcpy(alice.userName, "alice");
  UsersOptions options;
  options.environment = "Test";
  SetUsersOptions(options);
  StartAuditing("audit.example", 4000, 31420, "/srv/home/");
  EXPECT_TRUE(IsAuditingOn());
  EXPECT_EQ(Audit(8, "RoutingRules", "Updated rules", nullptr, nullptr, &alice), 0);
  AuditServerStopping();
  EXPECT_EQ(GetAuditStoreHandle(), nullptr);
  // Nothing is written after the stop.
  EXPECT_EQ(Audit(8, "RoutingRules", "late", nullptr, nullptr, &alice), 0);

  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].action, 101);
  EXPECT_EQ(rows[0].xml, "<audit><c>Authorise Server</c>" + Account() +
                             "<a>101</a><env>Test</env><msg>Quorvane server starting on port "
                             "31420, homeDir=/srv/home/</msg></audit>");
  EXPECT_EQ(rows[1].xml, "<audit><c>Authorise Server</c><iu>alice</iu>" + Account() +
                             "<a>8</a><sa>RoutingRules</sa><env>Test</env><msg>Updated "
                             "rules</msg></audit>");
  EXPECT_EQ(rows[2].action, 102);
  EXPECT_EQ(rows[2].xml, "<audit><c>Authorise Server</c>" + Account() +
                             "<a>102</a><env>Test</env><msg>Quorvane server stopping on port "
                             "31420, homeDir=/srv/home/</msg></audit>");
}

// No audit service named, or a handle that cannot be made: auditing is off
// for the run, and an audit then writes nothing and logs nothing.
TEST_F(AuditingTest, AuditingOffWritesNothing) {
  struct Case {
    const char *host;
    uint32_t port;
    const char *logged;
  } cases[] = {
      {nullptr, 4000, ""},
      {"", 4000, ""},
      {"audit.example", 0,
       "Unable to connect to audit server on audit.example (0), disabling "
       "auditing"},
  };
  for (const Case &c : cases) {
    ResetAuditing();
    LogCapture log;
    StartAuditing(c.host, c.port, 31420, "/srv/home/");
    EXPECT_FALSE(IsAuditingOn());
    EXPECT_EQ(Audit(8, "RoutingRules", "Updated rules", nullptr, nullptr, nullptr), 0);
    AuditServerStopping();
    std::string text = log.Text();
    if (c.logged[0] == '\0')
      EXPECT_EQ(text, "");
    else
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
  }
  EXPECT_EQ(access(storePath_.c_str(), F_OK), -1);
}

TEST_F(AuditingTest, FailedRecordIsLoggedAndAuditingStaysOn) {
  rmdir(storeFolder_.c_str());
  LogCapture log;
  StartAuditing("audit.example", 4000, 31420, "/srv/home/");
  EXPECT_TRUE(IsAuditingOn());
  EXPECT_NE(log.Text().find("Failed to audit message >Quorvane server starting on port 31420, "
                            "homeDir=/srv/home/< audit last err=-10, sockErr=0"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(Audit(3001, nullptr, "Change state (Accept) on 'A<1>'", nullptr, nullptr, nullptr), -1);
  EXPECT_NE(log.Text().find("Failed to audit message >Change state (Accept) on 'A<1>'< audit last "
                            "err=-10, sockErr=0"),
            std::string::npos)
      << log.Text();
  // Once the folder is there, the next record opens the store.
  mkdir(storeFolder_.c_str(), 0755);
  EXPECT_EQ(Audit(3004, nullptr, "Change state (Reject) on 'A<1>'", nullptr, nullptr, nullptr), 0);
  std::vector<AuditRow> rows = ReadAuditRows(storePath_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, 3004);
  EXPECT_NE(rows[0].xml.find("<msg>Change state (Reject) on 'A&lt;1&gt;'</msg>"),
            std::string::npos);
}

}  // namespace
