// The dispatcher in process: the message table, the usage-day roll and the
// rules reload before a request, the caller's record in the request and a
// session whose user is gone.
#include "server/front/dispatch.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "server/connection/connection.h"
#include "server/handlers/message_table.h"
#include "server/handlers/request.h"
#include "server/model/route_list.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/users/auth_user.h"
#include "server/users/sessions.h"
#include "server/users/usage_counts.h"
#include "server/users/users.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/support/rules_file_image.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"
#include "tests/support/users_fixture.h"

namespace {

int g_handled = 0;
uint32_t g_handledUid = 0;
AuthUser g_contextUser;
uint32_t g_contextLogonId = 0;
std::string g_contextLogonUserName;
int Handler(const RequestContext &request) {
  ++g_handled;
  g_handledUid = request.uid;
  g_contextUser = *request.user;
  g_contextLogonId = request.logonId;
  g_contextLogonUserName = request.logonUserName;
  SendMsgHeader(request.conn, ReplyAccepted, 42);
  CloseConnection(request.conn);
  return 0;
}

// A handler that reloads the users, as 8017 does, twice (so that a new
// array may take the place of a freed one), then reads the caller's record.
std::string g_nameAfterReload;
uint32_t g_uidAfterReload = 0;
int ReloadingHandler(const RequestContext &request) {
  LoadUsers();
  LoadUsers();
  g_nameAfterReload = request.user->userName;
  g_uidAfterReload = request.user->uid;
  SendMsgHeader(request.conn, ReplyAccepted, 0);
  CloseConnection(request.conn);
  return 0;
}

class Dispatch : public UsersLoadedTest {
 protected:
  void SetUp() override {
    UsersLoadedTest::SetUp();
    if (HasFatalFailure()) return;
    g_handled = 0;
    // The usage files and the rules file live in the test's folder.
    ASSERT_TRUE(home_.Made());
    SetUserProcessCountFolder((home_.Path() + "/").c_str());
    FreeUserProcessCounts();
    RulesOptions rules;
    rules.homeDir = home_.Path() + "/";
    SetRulesOptions(rules);
  }
  void TearDown() override {
    SetClientRequestHandler(8001, nullptr);
    FreeUserProcessCounts();
    SetUserProcessCountFolder("");
    FreeRouteList();
    ResetRulesFileTimeStamp();
    SetRulesOptions(RulesOptions());
    UsersLoadedTest::TearDown();
  }
  // Writes the rules file with one route of that name, modified at that
  // time.
  void PutRules(const std::string &route, time_t modified) {
    orvixtest::WriteWholeFile(home_.File("authrules.dat"),
                              orvixtest::RulesFileImage({{route, {{"alice", {}}}}}));
    struct utimbuf times = {modified, modified};
    ASSERT_EQ(utime(home_.File("authrules.dat").c_str(), &times), 0);
  }
  // Runs one request through DispatchRequest with the user name the
  // listener read for its logon id; gives what the client reads.
  std::string Run(uint32_t logonId, uint32_t id, uint32_t length, const std::string &payload = "",
                  const char *logonUserName = "Unknown user") {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (!payload.empty()) {
      EXPECT_EQ(write(fds[1], payload.data(), payload.size()), ssize_t(payload.size()));
    }
    shutdown(fds[1], SHUT_WR);
    OrvixConnection conn;
    memset(&conn, 0, sizeof conn);
    conn.socket = fds[0];
    conn.userId = logonId;
    OrvixMsgHeader header{id, length};
    DispatchRequest(&conn, logonId, header, logonUserName);
    if (conn.socket != -1) close(conn.socket);
    std::string out;
    char buf[256];
    ssize_t r;
    while ((r = read(fds[1], buf, sizeof buf)) > 0) out.append(buf, size_t(r));
    close(fds[1]);
    return out;
  }
  static std::string H(uint32_t code, uint32_t length) {
    std::string s(8, '\0');
    for (int i = 0; i < 4; ++i) {
      s[i] = char((code >> (8 * i)) & 0xFF);
      s[4 + i] = char((length >> (8 * i)) & 0xFF);
    }
    return s;
  }

  orvixtest::TempDir home_{"dispatch"};
};

TEST_F(Dispatch, HandlersGetTheUidAndTheCallersRecord) {
  uint32_t code = 0;
  uint32_t id = LogonAuthUser("bob", "bob123", &code);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(SetClientRequestHandler(8003, Handler), -1) << "a hole stays a hole";
  EXPECT_EQ(SetClientRequestHandler(8050, Handler), -1);
  EXPECT_EQ(SetClientRequestHandler(6003, Handler), -1) << "served without a logon";
  EXPECT_EQ(SetClientRequestHandler(8066, Handler), -1);
  ASSERT_EQ(SetClientRequestHandler(8001, Handler), 0);
  EXPECT_EQ(Run(id, 8001, 0, "", "bob at receipt"), H(2, 1) + H(2, 42));
  EXPECT_EQ(g_handled, 1);
  EXPECT_EQ(g_handledUid, 0x103u);
  EXPECT_STREQ(g_contextUser.userName, "bob");
  const AuthUser *listed = FindUserByUID(0x103);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(memcmp(&g_contextUser, listed, sizeof g_contextUser), 0)
      << "the context carries the caller's record";
  EXPECT_EQ(g_contextLogonId, id);
  EXPECT_EQ(g_contextLogonUserName, "bob at receipt") << "the listener's name for the logon id";
}

// A handler that reloads the users still has its caller's record.
TEST_F(Dispatch, CallersRecordOutlivesAReloadOfTheUsers) {
  uint32_t code = 0;
  uint32_t id = LogonAuthUser("bob", "bob123", &code);
  ASSERT_NE(id, 0u);
  // The login server now lists the users the other way round: every record
  // moves.
  auto demo = loginserver::DemoUsers();
  engine_.ClearUsers();
  for (auto u = demo.rbegin(); u != demo.rend(); ++u) engine_.AddUser(*u);
  ASSERT_EQ(SetClientRequestHandler(8001, ReloadingHandler), 0);
  EXPECT_EQ(Run(id, 8001, 0), H(2, 1) + H(2, 0));
  EXPECT_EQ(g_nameAfterReload, "bob");
  EXPECT_EQ(g_uidAfterReload, 0x103u);
}

// The roll is seen in the counters it makes when there are none, the reload
// in the time stamp of the rules in use.
TEST_F(Dispatch, PreparationRunsBeforeHolesButNotBeforeLogons) {
  uint32_t code = 0;
  uint32_t id = LogonAuthUser("bob", "bob123", &code);
  ASSERT_NO_FATAL_FAILURE(PutRules("Old", 1000000));
  ASSERT_EQ(LoadRulesFile(GetRulesFileName(GetRulesOptions().homeDir.c_str())), 0);
  ASSERT_NO_FATAL_FAILURE(PutRules("New", 2000000));
  EXPECT_EQ(Run(id, 8027, 0), H(2, 1) + H(3, 0));
  EXPECT_NE(GetUserProcessCounts(), nullptr);
  EXPECT_EQ(GetRulesFileTimeStamp(), 2000000u);
  EXPECT_NE(FindRoute("New"), nullptr);
  FreeUserProcessCounts();
  ASSERT_NO_FATAL_FAILURE(PutRules("Newer", 3000000));
  Run(0, 6004, 12345);
  Run(0, 6007, 0);
  EXPECT_EQ(GetUserProcessCounts(), nullptr);
  EXPECT_EQ(GetRulesFileTimeStamp(), 2000000u);
  EXPECT_EQ(Run(0, 8001, 0), H(6000, 1));
  EXPECT_EQ(GetUserProcessCounts(), nullptr) << "nor before a refused request";
  EXPECT_EQ(GetRulesFileTimeStamp(), 2000000u) << "nor before a refused request";
}

TEST_F(Dispatch, SessionWhoseUserIsGoneIsNotPermitted) {
  uint32_t code = 0;
  uint32_t id = LogonAuthUser("carol", "carol123", &code);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(SetClientRequestHandler(8001, Handler), 0);
  // carol is removed at the login server and the list reloaded.
  engine_.ClearUsers();
  auto demo = loginserver::DemoUsers();
  engine_.AddUser(demo[0]);
  engine_.AddUser(demo[1]);
  ASSERT_EQ(LoadUsers(), 0);
  ASSERT_NE(GetUIDFromLogonId(id), 0u);
  EXPECT_EQ(GetLogonUser(id), nullptr);
  EXPECT_EQ(Run(id, 8001, 0), H(6000, 1));
  EXPECT_EQ(g_handled, 0);
}

TEST_F(Dispatch, LogonReplyCarriesTheCodeFirst) {
  std::string payload = "alice";
  payload += std::string("\x08\x00\x00\x00", 4) + "alice123";
  std::string r = Run(0, 6003, 5, payload);
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(r.substr(4, 4), std::string("\x02\x00\x00\x00", 4));
  // A password length beyond the limit is refused without a reply.
  payload = "alice" + std::string("\x00\x00\x10\x00", 4) + std::string(64, 'p');
  EXPECT_EQ(Run(0, 6003, 5, payload), "");
}

}  // namespace
