// The real server binary against the login-server stand-in over loopback:
// start-up, the pre-logon requests, the logon check and the message-id
// table, and the login server going away in the middle of a run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/peers/loginserver/engine.h"
#include "tests/support/authclient.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using orvixtest::AuthClient;
using orvixtest::ReplyHeader;

// Outcome of one logon exchange. ok is set only when the code, the header and the server's close
// all arrived. On success code is 0 and header.length holds the logon id, and a refusal gives code
// 1 with length 0.
struct LogonReply {
  bool ok = false;
  uint32_t code = 0;
  ReplyHeader header{0, 0};
};

class ServerWithStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start gives 0 on failure, so the assert stops before a server is configured against no login
    // server.
    standinPort_ = standin_.Start();
    ASSERT_NE(standinPort_, 0);
    dbDir_ = orvixtest::MakeTempDir("h3db");
    server_.SetIni(
        orvixtest::LoginServerIni(standinPort_, "Driver=SQLite3;Database=" + dbDir_ + "/auth.db"));
    // On a failed start the server's output becomes the failure message.
    ASSERT_TRUE(server_.Start(ORVIX_SERVER_BIN)) << server_.Stdout() << server_.Stderr();
  }
  void TearDown() override {
    // A clean exit also means no sanitizer report in the sanitizer build.
    EXPECT_EQ(server_.Stop(), 0) << server_.Stderr().substr(0, 4000);
    standin_.Stop();
    orvixtest::RemoveTree(dbDir_);
  }

  // Frame on a fresh connection: logon id 0, message 6003 with the name length as header length,
  // the name, a 4-byte password length and the password. Any failed send leaves ok false.
  LogonReply Logon(const std::string &user, const std::string &password) {
    LogonReply r;
    AuthClient c;
    if (!c.Connect(server_.Port()) || !c.SendRequest(0, 6003, uint32_t(user.size())) ||
        !c.SendText(user) || !c.SendU32(uint32_t(password.size())) || !c.SendText(password))
      return r;
    // The reply must be followed by the server closing the connection for ok to hold.
    r.ok = c.ReadU32(&r.code) && c.ReadHeader(&r.header) && c.PeerClosed();
    return r;
  }
  // One request on a fresh connection. It gives every byte the client read until the close, and
  // length and payload default to none.
  std::string Request(uint32_t logonId, uint32_t id, uint32_t length = 0,
                      const std::string &payload = "") {
    return orvixtest::RoundTrip(server_.Port(), logonId, id, length, payload);
  }
  // H and U build the bytes of a reply header and of a 4-byte number for comparisons.
  static std::string H(uint32_t code, uint32_t length) {
    return orvixtest::HeaderBytes(code, length);
  }
  static std::string U(uint32_t v) { return orvixtest::U32Bytes(v); }

  orvixtest::LoginStandin standin_;
  loginserver::Engine &engine_ = standin_.Engine();
  uint16_t standinPort_ = 0;
  std::string dbDir_;
  orvixtest::ServerProcess server_;
};

// Start-up traffic at the login server: the server's own logon, then 6683, then 6660 with two text
// arguments.
TEST_F(ServerWithStandin, StartsWithItsOwnLogonAndLoadsTheUsers) {
  auto recs = engine_.Records();
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[0].command, 6003u);
  EXPECT_EQ(recs[0].logonType, 1u);
  EXPECT_EQ(recs[0].user, "*");
  // Only the 0x10000 bit of the client id is required, and the other bits may be anything.
  EXPECT_EQ(recs[0].clientId & 0x10000u, 0x10000u);
  EXPECT_EQ(recs[1].command, 6683u);
  EXPECT_EQ(recs[2].command, 6660u);
  ASSERT_EQ(recs[2].args.size(), 2u);
  EXPECT_EQ(recs[2].args[0].Text(), "Live");
  EXPECT_EQ(recs[2].args[1].Text(), "Quorvane");
  EXPECT_NE(server_.Stderr().find("user admin been assigned as default"), std::string::npos);
}

TEST_F(ServerWithStandin, LogonsGoodBadAndUnknown) {
  LogonReply good = Logon("alice", "alice123");
  ASSERT_TRUE(good.ok);
  EXPECT_EQ(good.code, 0u);
  EXPECT_EQ(good.header.code, 2u);
  EXPECT_NE(good.header.length, 0u);
  // A password sent with its NUL is accepted too.
  LogonReply withNul = Logon("bob", std::string("bob123\0", 7));
  EXPECT_EQ(withNul.code, 0u);
  EXPECT_NE(withNul.header.length, 0u);
  // A wrong password and an unknown user get the same reply, code 1 and header code 2 with no
  // logon id, so a client cannot tell them apart.
  for (auto c : {std::make_pair("alice", "wrong"), std::make_pair("zed", "x")}) {
    LogonReply bad = Logon(c.first, c.second);
    ASSERT_TRUE(bad.ok);
    EXPECT_EQ(bad.code, 1u) << c.first;
    EXPECT_EQ(bad.header.code, 2u);
    EXPECT_EQ(bad.header.length, 0u);
  }
  // Nothing the server logged holds a password.
  EXPECT_EQ(server_.Stderr().find("alice123"), std::string::npos);
  EXPECT_EQ(server_.Stdout().find("alice123"), std::string::npos);
}

TEST_F(ServerWithStandin, OverlongPasswordLengthIsRefused) {
  AuthClient c;
  ASSERT_TRUE(c.Connect(server_.Port()));
  // Name length 5, then a password length of 0xFFFFFFFF. The server closes without replying and
  // keeps serving.
  ASSERT_TRUE(c.SendRequest(0, 6003, 5) && c.SendText("alice") && c.SendU32(0xFFFFFFFF));
  EXPECT_EQ(c.ReadToEnd(), "");
  // The server is still serving.
  EXPECT_EQ(Logon("alice", "alice123").code, 0u);
}

TEST_F(ServerWithStandin, LogonCheckHolesAndLogoff) {
  LogonReply r = Logon("admin", "admin123");
  ASSERT_EQ(r.code, 0u);
  // The logon id travels in the length field of the reply header.
  uint32_t id = r.header.length;
  // For a logged-on caller, each of these ids gets the passed-check header H(2, 1) followed by
  // H(3, 0).
  for (uint32_t hole : {8003u, 8005u, 8027u, 8066u, 9000u})
    EXPECT_EQ(Request(id, hole), H(2, 1) + H(3, 0)) << hole;
  // XOR-ing the id gives one the server does not know, so it is refused with 6000.
  EXPECT_EQ(Request(id ^ 0x5A5A5A5Au, 8003), H(6000, 1));
  EXPECT_EQ(Request(0, 8001), H(6000, 1));
  // 6007 is served without a logon: a length of 5, then "Live" with its NUL.
  EXPECT_EQ(Request(0, 6007), U(5) + std::string("Live\0", 5));
  EXPECT_EQ(Request(0, 8050, 3, "abc"), U(3) + H(2, 0));
  EXPECT_EQ(Request(0, 5000), H(3, 0));
  // 6004 takes the logon id to end in its length field, and H(2, 0) means it was ended.
  EXPECT_EQ(Request(0, 6004, id), H(2, 0));
  EXPECT_EQ(Request(id, 8003), H(6000, 1)) << "the id is refused after the logoff";
  // Ending the same id again gives length 0xFFFFFFFF.
  EXPECT_EQ(Request(0, 6004, id), H(2, uint32_t(-1)));
}

TEST_F(ServerWithStandin, LogonBySessionId) {
  // A session opened at the login server by the client's own logon.
  LogonReply r = Logon("carol", "carol123");
  ASSERT_EQ(r.code, 0u);
  // The newest session at the engine is carol's from the logon just made, and SidText gives its
  // text form.
  std::string sid = loginserver::SidText(engine_.Sessions().back().sid);
  AuthClient c;
  ASSERT_TRUE(c.Connect(server_.Port()));
  // 6006 sends the session id text, and its length goes in the header.
  ASSERT_TRUE(c.SendRequest(0, 6006, uint32_t(sid.size())) && c.SendText(sid));
  uint32_t code = 99;
  ReplyHeader h{};
  ASSERT_TRUE(c.ReadU32(&code) && c.ReadHeader(&h));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(h.code, 2u);
  ASSERT_NE(h.length, 0u);
  EXPECT_EQ(Request(h.length, 8005), H(2, 1) + H(3, 0));
  // An id the login server does not hold gives code 1 and no logon id.
  EXPECT_EQ(Request(0, 6006, 8, "DEADBEEF"), U(1) + H(2, 0));
}

TEST_F(ServerWithStandin, FullTableEvictsTheOldestOnlyForAGoodLogon) {
  // alice's session is the oldest.
  uint32_t first = Logon("alice", "alice123").header.length;
  // With alice's, 50 sessions are open, and the test treats that as a full table.
  for (int i = 1; i < 50; ++i) ASSERT_EQ(Logon("bob", "bob123").code, 0u);
  LogonReply wrong = Logon("carol", "nope");
  EXPECT_EQ(wrong.code, 1u);
  EXPECT_EQ(Request(first, 8003), H(2, 1) + H(3, 0)) << "a wrong password evicts nobody";
  LogonReply good = Logon("carol", "carol123");
  EXPECT_EQ(good.code, 0u);
  EXPECT_NE(good.header.length, 0u);
  EXPECT_EQ(Request(first, 8003), H(6000, 1)) << "the oldest session was evicted";
  EXPECT_EQ(Request(good.header.length, 8003), H(2, 1) + H(3, 0));
}

TEST_F(ServerWithStandin, LoginServerRestartIsReconnectedAndLoggedOnAgain) {
  ASSERT_EQ(Logon("alice", "alice123").code, 0u);
  // The callback clears the engine's records, so the checks below see only traffic from after the
  // restart.
  ASSERT_TRUE(standin_.Restart([this] { engine_.ClearRecords(); }));
  LogonReply r = Logon("bob", "bob123");
  EXPECT_EQ(r.code, 0u);
  EXPECT_NE(r.header.length, 0u);
  auto recs = engine_.Records();
  ASSERT_GE(recs.size(), 3u);
  // The first request after the restart: the server's own logon as the
  // marker, then its held credentials (the last accepted logon), then the
  // command again.
  EXPECT_EQ(recs[0].command, 6003u);
  EXPECT_EQ(recs[0].user, "*");
  EXPECT_EQ(recs[1].command, 6003u);
  EXPECT_EQ(recs[1].user, "alice");
  // Logon type 6 is how the held credentials of the last accepted logon are sent again.
  EXPECT_EQ(recs[1].logonType, 6u);
  EXPECT_EQ(recs[2].command, 6649u);
  ASSERT_EQ(recs[2].args.size(), 1u);
  EXPECT_EQ(recs[2].args[0].Text(), "bob");
}

TEST_F(ServerWithStandin, Status27IsAnsweredByOneRelogon) {
  engine_.ClearRecords();
  loginserver::Faults f;
  // The engine answers one request with status 27. The server must log itself on once and repeat
  // the command, which then gets status 0.
  f.status27Once = true;
  engine_.SetFaults(f);
  LogonReply r = Logon("alice", "alice123");
  EXPECT_EQ(r.code, 0u);
  auto recs = engine_.Records();
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[0].command, 6649u);
  EXPECT_EQ(recs[0].status, 27u);
  EXPECT_EQ(recs[1].command, 6003u);
  EXPECT_EQ(recs[1].user, "*");
  EXPECT_EQ(recs[2].command, 6649u);
  EXPECT_EQ(recs[2].status, 0u);
}

TEST(ServerStartup, FailsWithoutALoginServer) {
  orvixtest::ServerProcess server;
  // Nothing listens on this port, so the connection at start-up fails.
  int port = orvixtest::PickFreePort();
  server.SetIni(orvixtest::LoginServerIni(port));
  EXPECT_FALSE(server.Start(ORVIX_SERVER_BIN));
  std::string out = server.Stdout() + server.Stderr();
  EXPECT_NE(out.find("Cannot connect to Keyvorn server 127.0.0.1 on port"), std::string::npos)
      << out;
}

// A password-type setting that does not decode ends the start-up with a
// line that names it, whatever else the file holds: never a complaint about
// a later key, and never a server running on the rest.
TEST(ServerStartup, UndecodablePasswordSettingIsNamed) {
  orvixtest::LoginStandin standin;
  uint16_t standinPort = standin.Start();
  ASSERT_NE(standinPort, 0);
  std::string dbDir = orvixtest::MakeTempDir("badsetting");
  for (const char *key : {"ArchivePassword", "ODBCPassword"}) {
    // Each key runs in its own server, and the trace names the key in any failure.
    SCOPED_TRACE(key);
    orvixtest::ServerProcess server;
    server.SetIni(
        orvixtest::LoginServerIni(standinPort, "Driver=SQLite3;Database=" + dbDir + "/auth.db") +
        key + "=B64:c2VjcmV0X\n");
    bool started = server.Start(ORVIX_SERVER_BIN);
    // A server that did start anyway is stopped before the expectation fails.
    if (started) server.Stop();
    EXPECT_FALSE(started);
    std::string out = server.Stdout() + server.Stderr();
    EXPECT_NE(out.find(std::string("Error decoding password in setting, quorv, ") + key),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("Unable to decode ") + key + " set in the ini file"),
              std::string::npos)
        << out;
    // No complaint about a later setting may appear, because the bad key ends the start-up first.
    EXPECT_EQ(out.find("requires keyvornServerName"), std::string::npos) << out;
    // The setting's undecodable value must not be echoed.
    EXPECT_EQ(out.find("c2VjcmV0X"), std::string::npos) << out;
  }
  standin.Stop();
  orvixtest::RemoveTree(dbDir);
}

// The stand-in program as the README's main job starts it: demo users on a
// port it picks and prints.
TEST(MainJob, StandinProgramServesTheServer) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // In the child, stdout becomes the pipe's write end. _exit(127) runs only if execl fails.
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(ORVIX_STANDIN_BIN, ORVIX_STANDIN_BIN, "--port", "0", "--demo",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE *f = fdopen(out[0], "r");
  unsigned port = 0;
  ASSERT_EQ(fscanf(f, "port %u", &port), 1);
  fclose(f);
  std::string dbDir = orvixtest::MakeTempDir("h3main");
  {
    orvixtest::ServerProcess server;
    server.SetIni(orvixtest::LoginServerIni(port, "Driver=SQLite3;Database=" + dbDir + "/auth.db"));
    ASSERT_TRUE(server.Start(ORVIX_SERVER_BIN)) << server.Stdout() << server.Stderr();
    AuthClient c;
    ASSERT_TRUE(c.Connect(server.Port()));
    ASSERT_TRUE(c.SendRequest(0, 6003, 5) && c.SendText("alice") && c.SendU32(8) &&
                c.SendText("alice123"));
    uint32_t code = 99;
    ReplyHeader h{};
    ASSERT_TRUE(c.ReadU32(&code) && c.ReadHeader(&h));
    EXPECT_EQ(code, 0u);
    EXPECT_NE(h.length, 0u);
    EXPECT_EQ(server.Stop(), 0);
  }
  kill(pid, SIGTERM);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  orvixtest::RemoveTree(dbDir);
}

}  // namespace
