// The table of logged-on clients, against the stand-in login server.
#include "server/users/sessions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/random.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/users/auth_user.h"
#include "server/users/usage_counts.h"
#include "server/users/users.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/users_fixture.h"

namespace {

// Fake clock read through FakeNow; SetUp puts it back to 1000, which is why a first logon records
// logonTime 1000, and tests move it before each logon to order logon times.
int64_t g_now = 1000;
int64_t FakeNow() { return g_now; }

// Words handed out by ScriptedRandom in turn; after the eighth it starts again at the first
// (position taken modulo 8).
uint32_t g_script[8];
int g_scriptPos = 0;
// Zero-fills the buffer and copies at most the first 4 bytes of the next scripted word into it, so
// a request for 8 bytes gets the word followed by four zero bytes; it always reports success.
int ScriptedRandom(void *buffer, size_t length) {
  uint32_t v = g_script[g_scriptPos++ % 8];
  memset(buffer, 0, length);
  memcpy(buffer, &v, length < 4 ? length : 4);
  return 0;
}

class Sessions : public UsersLoadedTest {
 protected:
  // The clock and the usage folder must be set before the base SetUp loads users, because that
  // load writes into the folder.
  void SetUp() override {
    g_now = 1000;
    SetTimeSource(FakeNow);
    // A fallback list numbers its usage slots, which writes upc.dat.
    ASSERT_TRUE(usage_.Made());
    SetUserProcessCountFolder((usage_.Path() + "/").c_str());
    UsersLoadedTest::SetUp();
    // Stops when the base SetUp failed fatally, so no further setup runs on a half-built fixture.
    if (HasFatalFailure()) return;
    // Drops the exchanges made while loading users, so Count and Records().back() see only what
    // the test itself does.
    engine_.ClearRecords();
  }
  // Resets the hooks and the folder so that later tests neither read this clock nor write into the
  // removed temporary folder.
  void TearDown() override {
    SetTimeSource(nullptr);
    SetRandomSource(nullptr);
    FreeUserProcessCounts();
    SetUserProcessCountFolder("");
    UsersLoadedTest::TearDown();
  }
  // Zeroes the code first; LogonAuthUser returns the new logon id, or 0 with the reason in *code.
  uint32_t Logon(const char *user, const char *password, uint32_t *code) {
    *code = 0;
    return LogonAuthUser(user, password, code);
  }
  // 6662 has no reply: one more exchange on the same connection makes sure
  // the stand-in has acted on it.
  void SyncWithStandin() {
    // The port and the found server are not checked: only the round trip matters, and the returned
    // block is released with free.
    uint32_t port = 0;
    free(OrvixFindServer("Live", "Tessaly", "Default", &port, nullptr));
  }
  size_t Count(uint32_t command) {
    size_t n = 0;
    // Each matching record adds the bool, counted as 1.
    for (const auto &r : engine_.Records()) n += r.command == command;
    return n;
  }

  // Built before SetUp runs and removed after TearDown, so upc.dat lives only as long as the test.
  orvixtest::TempDir usage_{"sessions"};
};

TEST_F(Sessions, GoodLogonOpensALoginServerSession) {
  uint32_t code = 99;
  uint32_t id = Logon("Alice", "alice123", &code);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(code, 0u);
  ASSERT_EQ(GetLogonSessionCount(), 1);
  const LogonSession &s = GetLogonSessions()[0];
  EXPECT_EQ(s.uid, 0x102u);
  EXPECT_EQ(s.loggedOnAtKeyvorn, 1);
  EXPECT_EQ(s.logonTime, 1000u);
  char key[16];
  // "%08X" pads to eight digits: a sid of 0x1A2B gives "00001A2B".
  snprintf(key, sizeof key, "%08X", engine_.Sessions().back().sid);
  EXPECT_STREQ(s.sessionKey, key);
  EXPECT_EQ(GetUIDFromLogonId(id), 0x102u);
  EXPECT_STREQ(GetLogonUserName(id), "alice");
  EXPECT_STREQ(GetLogonUserName(id + 1), "Unknown user");
  EXPECT_EQ(GetUIDFromLogonId(0), 0u);
  // The password travelled only inside the scrambled block.
  EXPECT_EQ(engine_.Records().back().password, "alice123");
}

// A wrong password and an unknown name give the same code, LogonUserUnknown; an empty or null name
// is refused with the code left at 0.
TEST_F(Sessions, RefusedLogons) {
  struct Case {
    const char *user, *password;
    uint32_t code;
  } cases[] = {
      {"alice", "wrong", LogonUserUnknown},
      {"zed", "x", LogonUserUnknown},
      {"", "x", 0},
      {nullptr, "x", 0},
  };
  for (const Case &c : cases) {
    uint32_t code = 0;
    // A null name is printed as "(null)", because streaming a null char pointer is undefined.
    EXPECT_EQ(LogonAuthUser(c.user, c.password, &code), 0u) << (c.user ? c.user : "(null)");
    EXPECT_EQ(code, c.code) << (c.user ? c.user : "(null)");
  }
  EXPECT_EQ(GetLogonSessionCount(), 0);
}

// Out-of-range levels are refused and leave the old minimum. At 999 alice is refused, while admin
// passes: the failure text gives an administrator its level plus 1000, 5 + 1000 >= 999.
TEST_F(Sessions, MinimumLogonLevel) {
  ASSERT_EQ(SetMinimumLogonLevel(2), 0);
  EXPECT_EQ(SetMinimumLogonLevel(1000), -1);
  EXPECT_EQ(SetMinimumLogonLevel(-1), -1);
  EXPECT_EQ(GetMinimumLogonLevel(), 2);
  uint32_t code = 0;
  EXPECT_EQ(Logon("bob", "bob123", &code), 0u);
  EXPECT_EQ(code, LogonLevelTooLow);
  EXPECT_NE(Logon("alice", "alice123", &code), 0u);
  ASSERT_EQ(SetMinimumLogonLevel(999), 0);
  EXPECT_EQ(Logon("alice", "alice123", &code), 0u);
  EXPECT_EQ(code, LogonLevelTooLow);
  EXPECT_NE(Logon("admin", "admin123", &code), 0u) << "level 5 + 1000 for an administrator";
}

TEST_F(Sessions, FullTableChecksThePasswordBeforeEvictingTheOldest) {
  uint32_t ids[kSessionCapacity];
  uint32_t code = 0;
  for (int i = 0; i < kSessionCapacity; ++i) {
    // The times are i=0: 2005, i=1: 2001, i=2: 2012, i=3: 2013, and so on, so index 1 (bob, uid
    // 0x103) holds the smallest logon time.
    g_now = 2000 + (i == 0 ? 5 : i == 1 ? 1 : 10 + i);  // the second logon is the oldest
    ids[i] = Logon(i % 2 ? "bob" : "alice", i % 2 ? "bob123" : "alice123", &code);
    ASSERT_NE(ids[i], 0u);
  }
  ASSERT_EQ(GetLogonSessionCount(), kSessionCapacity);
  EXPECT_EQ(FindOldestSession(), ids[1]);
  // From here Count sees only carol's two attempts.
  engine_.ClearRecords();
  // A wrong password logs nobody off.
  EXPECT_EQ(Logon("carol", "wrong", &code), 0u);
  EXPECT_EQ(code, LogonUserUnknown);
  EXPECT_EQ(GetLogonSessionCount(), kSessionCapacity);
  // The password is checked before any eviction, so the oldest entry is still bob's.
  EXPECT_EQ(GetUIDFromLogonId(ids[1]), 0x103u);
  EXPECT_EQ(Count(6662), 0u);
  // A good one evicts the oldest and takes the last place.
  g_now = 3000;
  uint32_t id = Logon("carol", "carol123", &code);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(GetLogonSessionCount(), kSessionCapacity);
  EXPECT_EQ(GetUIDFromLogonId(ids[1]), 0u);
  EXPECT_EQ(GetLogonSessions()[kSessionCapacity - 1].logonId, id);
  // Entries after the evicted one move down one place (ids[2] is now at index 1), and the new
  // logon is appended last.
  EXPECT_EQ(GetLogonSessions()[1].logonId, ids[2]);
  EXPECT_EQ(Count(6662), 1u) << "the evicted user's login-server session ended";
  // After the eviction every logon id in the full table is still distinct.
  std::set<uint32_t> unique;
  for (int i = 0; i < kSessionCapacity; ++i) unique.insert(GetLogonSessions()[i].logonId);
  EXPECT_EQ(unique.size(), size_t(kSessionCapacity));
}

// The expected ids show the choice: the zero draw is passed over, 0xCAFE0001 goes to alice, its
// repeat is passed over because alice holds it, and bob gets 0x12345678.
TEST_F(Sessions, LogonIdsAreRandomNonZeroAndUnique) {
  g_script[0] = 0;
  g_script[1] = 0xCAFE0001;
  g_script[2] = 0xCAFE0001;
  g_script[3] = 0x12345678;
  g_scriptPos = 0;
  SetRandomSource(ScriptedRandom);
  uint32_t code = 0;
  EXPECT_EQ(Logon("alice", "alice123", &code), 0xCAFE0001u);
  EXPECT_EQ(Logon("bob", "bob123", &code), 0x12345678u);
}

// OrvixOtherLogon opens a login-server session elsewhere; its key, turned into SID text, logs on
// here without opening another session. So the entry keeps loggedOnAtKeyvorn 0 and an empty key,
// and its logoff sends no 6662.
TEST_F(Sessions, LogonBySessionIdOpensNoLoginServerSession) {
  char key[16];
  ASSERT_EQ(OrvixOtherLogon("bob", "bob123", key), 0u);
  char sid[16];
  ASSERT_EQ(SessionKeyToSIDText(key, sizeof sid, sid), 0);
  size_t before = engine_.Sessions().size();
  engine_.ClearRecords();
  uint32_t code = 0;
  uint32_t id = LogonAuthUserBySID(sid, &code);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(GetLogonSessions()[0].loggedOnAtKeyvorn, 0);
  EXPECT_STREQ(GetLogonSessions()[0].sessionKey, "");
  EXPECT_EQ(engine_.Sessions().size(), before);
  EXPECT_EQ(Count(6003), 0u);
  EXPECT_EQ(LogoffAuthUser(id), 0);
  EXPECT_EQ(Count(6662), 0u);
  code = 0;
  EXPECT_EQ(LogonAuthUserBySID("00000000", &code), 0u);
  EXPECT_EQ(code, LogonUserUnknown);
}

TEST_F(Sessions, LogoffRemovesAndMovesDown) {
  uint32_t code = 0;
  uint32_t a = Logon("alice", "alice123", &code);
  uint32_t b = Logon("bob", "bob123", &code);
  uint32_t c = Logon("carol", "carol123", &code);
  size_t liveAtServer = engine_.Sessions().size();
  EXPECT_EQ(LogoffAuthUser(b), 0);
  SyncWithStandin();
  EXPECT_EQ(engine_.Sessions().size(), liveAtServer - 1);
  // An id already logged off, or 0, is refused with -1.
  EXPECT_EQ(LogoffAuthUser(b), -1);
  EXPECT_EQ(LogoffAuthUser(0), -1);
  ASSERT_EQ(GetLogonSessionCount(), 2);
  EXPECT_EQ(GetLogonSessions()[0].logonId, a);
  EXPECT_EQ(GetLogonSessions()[1].logonId, c);
  // The slot freed at the end of the table is cleared to logonId 0.
  EXPECT_EQ(GetLogonSessions()[2].logonId, 0u);
}

TEST_F(Sessions, FallbackAccountOnlyWithoutUserListAndSessions) {
  FreeUserList();
  uint32_t code = 0;
  EXPECT_EQ(Logon("alice", "alice123", &code), 0u);
  EXPECT_EQ(code, LogonNoUserList);
  loginserver::User fb;
  fb.name = "quillbarnfeet";
  fb.passwordHash = loginserver::StandinPasswordHash("quillbarnfeet");
  fb.uid = 1;
  fb.appValues["Live"]["Administrator"] = "1";
  engine_.AddUser(fb);
  uint32_t id = Logon("QUILLBARNFEET", "quillbarnfeet", &code);
  ASSERT_NE(id, 0u) << code;
  EXPECT_EQ(GetUserCount(), 1);
  EXPECT_EQ(IsAdministrator(1), 1);
  FreeUserList();
  EXPECT_EQ(Logon("quillbarnfeet", "quillbarnfeet", &code), 0u);
  EXPECT_EQ(code, LogonNoUserList) << "not while a session is live";
}

TEST_F(Sessions, FallbackAccountComesFromTheSettings) {
  FreeUserList();
  // The configured pair replaces the built-in one; the last line resets it so later tests get the
  // default back.
  SetFallbackAccount("rescue", "0therPw");
  uint32_t code = 0;
  EXPECT_EQ(Logon("quillbarnfeet", "quillbarnfeet", &code), 0u);
  EXPECT_EQ(code, LogonNoUserList) << "the built-in pair is no longer special";
  EXPECT_EQ(GetUserArray(), nullptr);
  Logon("rescue", "0therPw", &code);  // the login server does not know it
  ASSERT_NE(GetUserArray(), nullptr);
  EXPECT_STREQ(GetUserArray()[0].userName, "rescue");
  EXPECT_EQ(GetUserArray()[0].administrator, 1);
  SetFallbackAccount(nullptr, nullptr);
}

// The eight hex digits are reversed byte-wise ("0A0B0C0D" becomes "0D0C0B0A"); a null key or a
// zero-sized buffer returns 2.
TEST(SessionKey, ToSessionIdText) {
  char text[16];
  ASSERT_EQ(SessionKeyToSIDText("0A0B0C0D", sizeof text, text), 0);
  EXPECT_STREQ(text, "0D0C0B0A");
  EXPECT_EQ(SessionKeyToSIDText(nullptr, sizeof text, text), 2);
  EXPECT_EQ(SessionKeyToSIDText("01", 0, text), 2);
}

}  // namespace
