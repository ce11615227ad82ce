// The server's login-server client against the stand-in over loopback.
#include "server/keyvorn/keyvorn_client.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/stopsignals.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/support/hang_guard.h"
#include "tests/support/login_standin.h"
#include "tests/support/standin_fixture.h"

namespace {

using loginserver::Faults;
using orvixtest::kHangGuardMs;
using orvixtest::kLoadMarginMs;

class KeyvornClient : public StandinTest {
 protected:
  void LogOnAsServer() {
    ConnectAsServer();
    ASSERT_EQ(OrvixInternalLogon(AnonymousMarker, AnonymousMarker), 0u);
    engine_.ClearRecords();
  }
  void SetFault(void (*set)(Faults &)) {
    Faults f = engine_.GetFaults();
    set(f);
    engine_.SetFaults(f);
  }
};

TEST_F(KeyvornClient, AnonymousLogonHoldsTheSessionAndSetsTheFlag) {
  ConnectAsServer();
  ASSERT_EQ(OrvixInternalLogon(AnonymousMarker, AnonymousMarker), 0u);
  const KeyvornClientState &st = KeyvornState();
  EXPECT_EQ(st.anonymousLogonFlag, 1);
  EXPECT_EQ(st.sidType, 1u);
  EXPECT_EQ(st.sidLength, 4u);
  ASSERT_EQ(engine_.Sessions().size(), 1u);
  EXPECT_EQ(st.sid, engine_.Sessions()[0].sid);
  auto recs = engine_.Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].user, "*");
  EXPECT_EQ(recs[0].password, "*");
  EXPECT_EQ(recs[0].clientId, kServerClientID);
  EXPECT_EQ(recs[0].clientId & 0x10000u, 0x10000u);
}

TEST_F(KeyvornClient, LogonArgumentChecksSendNothing) {
  ConnectAsServer();
  std::string longName(256, 'a');
  EXPECT_EQ(OrvixInternalLogon(longName.c_str(), "x"), 2u);
  EXPECT_EQ(OrvixInternalLogon("", "x"), 2u);
  SetKeyvornClientID(0);
  EXPECT_EQ(OrvixInternalLogon("alice", "alice123"), 35u);
  EXPECT_TRUE(engine_.Records().empty());
}

TEST_F(KeyvornClient, OtherLogonGivesKeyTextAndKeepsOwnSession) {
  LogOnAsServer();
  uint32_t own = KeyvornState().sid;
  char key[16] = {0};
  ASSERT_EQ(OrvixOtherLogon("alice", "alice123", key), 0u);
  EXPECT_EQ(KeyvornState().sid, own);
  auto sessions = engine_.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  char expected[16];
  snprintf(expected, sizeof expected, "%08X", sessions[1].sid);
  EXPECT_STREQ(key, expected);
  EXPECT_EQ(engine_.Records().back().logonType, 6u);
}

TEST_F(KeyvornClient, Status27IsAnsweredByOneRelogonAndOneRepeat) {
  LogOnAsServer();
  SetFault([](Faults &f) { f.status27Once = true; });
  uint32_t error = 99;
  char *xml = OrvixGetAppUsersXML("Live", "Quorvane", &error);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(error, 0u);
  free(xml);
  auto recs = engine_.Records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].command, 6660u);
  EXPECT_EQ(recs[0].status, 27u);
  EXPECT_EQ(recs[1].command, 6003u);
  EXPECT_EQ(recs[1].user, "*");
  EXPECT_EQ(recs[2].command, 6660u);
  EXPECT_EQ(recs[2].status, 0u);
}

TEST_F(KeyvornClient, SecondStatus27IsReturned) {
  LogOnAsServer();
  SetFault([](Faults &f) { f.status27Count = 2; });
  uint32_t error = 0;
  EXPECT_EQ(OrvixGetUserXML("bob", &error), nullptr);
  EXPECT_EQ(error, 27u);
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{6649, 6003, 6649}));
}

TEST_F(KeyvornClient, SecondCommsFailureIsReturned) {
  LogOnAsServer();
  SetFault([](Faults &f) { f.closeAfterHeaderCount = 2; });
  uint32_t error = 0;
  EXPECT_EQ(OrvixGetUserXML("bob", &error), nullptr);
  EXPECT_EQ(error, 4u);
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{6649, 6003}));
  // The command after it starts afresh.
  char *xml = OrvixGetUserXML("bob", &error);
  ASSERT_NE(xml, nullptr);
  free(xml);
}

TEST_F(KeyvornClient, LostConnectionReconnectsAndLogsOnAgainOnce) {
  LogOnAsServer();
  SetFault([](Faults &f) { f.closeAfterHeaderOnce = true; });
  uint32_t port = 1;
  uint32_t error = 99;
  char *host = OrvixFindServer("Live", "Tessaly", "Default", &port, &error);
  ASSERT_NE(host, nullptr);
  free(host);
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{6683, 6003, 6683}));
  EXPECT_TRUE(engine_.Records()[0].closed);
  EXPECT_EQ(engine_.Records()[1].user, "*");
}

TEST_F(KeyvornClient, ReconnectLogsOnAsMarkerThenAsHeldUser) {
  LogOnAsServer();
  char key[16];
  ASSERT_EQ(OrvixOtherLogon("alice", "alice123", key), 0u);
  engine_.ClearRecords();
  SetFault([](Faults &f) { f.closeAfterArgsOnce = true; });
  // A reply that cannot be read is a failure of this command only...
  EXPECT_EQ(OrvixSetUserAppValue("bob", "Live", "Quorvane", "PCO", "2"), 4u);
  // ...and the next command finds the dead socket, reconnects and logs on.
  EXPECT_EQ(OrvixSetUserAppValue("bob", "Live", "Quorvane", "PCO", "3"), 0u);
  auto recs = engine_.Records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[1].user, "*");
  EXPECT_EQ(recs[2].user, "alice");
  EXPECT_EQ(recs[2].logonType, 6u);
  EXPECT_EQ(recs[3].command, 6661u);
  EXPECT_EQ(engine_.AppValue("bob", "Live", "PCO"), "3");
}

TEST_F(KeyvornClient, LogonWhoseSendFailsReconnectsAsMarkerFirst) {
  LogOnAsServer();
  SetFault([](Faults &f) { f.closeAfterHeaderOnce = true; });
  char key[16] = {0};
  ASSERT_EQ(OrvixOtherLogon("alice", "alice123", key), 0u);
  // Lost logon, then the server's own session on the new connection, then
  // the user's logon once more.
  auto recs = engine_.Records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].command, 6003u);
  EXPECT_TRUE(recs[0].closed);
  EXPECT_EQ(recs[1].command, 6003u);
  EXPECT_EQ(recs[1].logonType, 1u);
  EXPECT_EQ(recs[1].user, "*");
  EXPECT_EQ(recs[1].password, "*");
  EXPECT_EQ(recs[2].command, 6003u);
  EXPECT_EQ(recs[2].logonType, 6u);
  EXPECT_EQ(recs[2].user, "alice");
  EXPECT_EQ(recs[2].password, "alice123");
  EXPECT_STREQ(KeyvornState().held.userName, "alice");
  EXPECT_EQ(strlen(key), 8u);
}

TEST_F(KeyvornClient, RefusedLogonKeepsHeldCredentialsAndStaysInStep) {
  LogOnAsServer();
  char key[16];
  engine_.SetAllowedConnectionTypes(0x5);
  EXPECT_EQ(OrvixOtherLogon("alice", "wrong", key), 6u);
  EXPECT_EQ(KeyvornState().allowedConnectionTypes, 5u);
  EXPECT_STREQ(KeyvornState().held.userName, "*");
  // The stream is in step: the next command works on the same socket.
  uint32_t error = 99;
  char *xml = OrvixGetUserXML("bob", &error);
  ASSERT_NE(xml, nullptr);
  free(xml);
  // A reconnect repeats the accepted credentials, not the refused ones.
  RestartStandin();
  engine_.ClearRecords();
  xml = OrvixGetUserXML("bob", &error);
  ASSERT_NE(xml, nullptr);
  free(xml);
  auto recs = engine_.Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].command, 6003u);
  EXPECT_EQ(recs[0].user, "*");
  EXPECT_EQ(recs[0].password, "*");
}

TEST_F(KeyvornClient, RestartedLoginServerIsReconnectedWithinTheCommand) {
  LogOnAsServer();
  RestartStandin();
  engine_.ClearRecords();
  uint32_t error = 99;
  char *xml = OrvixGetAppUsersXML("Live", "Quorvane", &error);
  ASSERT_NE(xml, nullptr);
  EXPECT_NE(strstr(xml, "<USERNAME>alice</USERNAME>"), nullptr);
  free(xml);
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{6003, 6660}));
  EXPECT_EQ(engine_.Sessions().size(), 1u);
}

TEST_F(KeyvornClient, GoneLoginServerGivesTheConnectFailure) {
  LogOnAsServer();
  standin_.Stop();  // nobody listens any more
  EXPECT_EQ(OrvixLogoff(), 11u);
  EXPECT_EQ(KeyvornState().socket, -1);
}

TEST_F(KeyvornClient, OverlongSessionIdGives13AndLeavesTheStreamInStep) {
  ConnectAsServer();
  SetFault([](Faults &f) { f.overlongSidOnce = true; });
  EXPECT_EQ(OrvixInternalLogon(AnonymousMarker, AnonymousMarker), 13u);
  EXPECT_EQ(KeyvornState().sidLength, 0u);
  uint32_t port = 7;
  char *host = OrvixFindServer("Live", "Tessaly", "Default", &port, nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 0u);
  free(host);
}

TEST_F(KeyvornClient, FindServerGivesHostAndPort) {
  LogOnAsServer();
  engine_.SetAuditServer("audit.example.invalid", 4711);
  uint32_t port = 0;
  char *host = OrvixFindServer("Live", "Tessaly", "Default", &port, nullptr);
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(host, "audit.example.invalid");
  EXPECT_EQ(port, 4711u);
  free(host);
  EXPECT_EQ(OrvixFindServer("Live", "Tessaly", "Default", nullptr, nullptr), nullptr);
  EXPECT_EQ(KeyvornState().lastResult, 2u);
  auto args = engine_.Records().back().args;
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1].Text(), "Tessaly");
}

TEST_F(KeyvornClient, UserNameFromSessionIdText) {
  LogOnAsServer();
  char key[16], name[64];
  ASSERT_EQ(OrvixOtherLogon("bob", "bob123", key), 0u);
  std::string sidText = loginserver::SidText(engine_.Sessions().back().sid);
  EXPECT_EQ(GetUserNameFromSIDStr(sidText.c_str(), name, 15), 2u);
  ASSERT_EQ(GetUserNameFromSIDStr(sidText.c_str(), name, sizeof name), 0u);
  EXPECT_STREQ(name, "bob");
  EXPECT_EQ(GetUserNameFromSIDStr("00000000", name, sizeof name), 6u);
}

TEST_F(KeyvornClient, ArgumentRefusals) {
  LogOnAsServer();
  EXPECT_EQ(OrvixOtherLogoff(""), 2u);
  EXPECT_EQ(OrvixSetUserAppValue("bob", "Live", nullptr, "PCO", "1"), 2u);
  EXPECT_TRUE(engine_.Records().empty());
}

TEST_F(KeyvornClient, NoHostGives12) { EXPECT_EQ(OrvixLogoff(), 12u); }

// Runs a call that must end by itself within waitMs. When it does not, the
// stand-in is stopped (its connections close, so any wait on one ends) and
// false is given: the test fails with a message instead of hanging.
class KeyvornExchange : public KeyvornClient {
 protected:
  bool EndsWithin(int waitMs, const std::function<void()> &call) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
      call();
      done = true;
    });
    for (int waited = 0; waited < waitMs && !done; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool ended = done;
    if (!ended) standin_.Stop();
    runner.join();
    return ended;
  }
  static double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The user XML of bob, fetched in full; "" on any failure.
  std::string BobXML() {
    uint32_t error = 99;
    char *xml = OrvixGetUserXML("bob", &error);
    std::string text = xml != nullptr ? xml : "";
    free(xml);
    return text;
  }
};

// Commands after a fault get a deadline no loaded machine (or sanitizer build) comes near.
constexpr int kGenerousTimeoutMs = 30000;

TEST_F(KeyvornExchange, SilentLoginServerFailsTheCommandAtItsDeadline) {
  LogOnAsServer();
  SetKeyvornExchangeTimeout(300);
  SetFault([](Faults &f) { f.silentAfterHeaderOnce = true; });
  uint32_t error = 0;
  char *xml = reinterpret_cast<char *>(1);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(EndsWithin(kHangGuardMs, [&] { xml = OrvixGetUserXML("bob", &error); }))
      << "the client still waited for a silent login server after " << kHangGuardMs / 1000 << " s";
  EXPECT_GT(SecondsSince(start), 0.25);
  SetKeyvornExchangeTimeout(
      kGenerousTimeoutMs);  // the later commands must not race a loaded machine
  EXPECT_EQ(xml, nullptr);
  EXPECT_EQ(error, 4u);
  EXPECT_EQ(KeyvornState().lastResult, 4u);
  // Dropped, and not asked again within the same command.
  EXPECT_EQ(KeyvornState().socket, -1);
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{6649}));
  // The next command opens a new connection and logs on before it is sent.
  EXPECT_NE(BobXML().find("<USERNAME>bob</USERNAME>"), std::string::npos);
  auto recs = engine_.Records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].command, 6003u);
  EXPECT_EQ(recs[1].user, "*");
  EXPECT_EQ(recs[2].command, 6649u);
}

TEST_F(KeyvornExchange, SilentLoginServerAtTheServersOwnLogon) {
  ConnectAsServer();
  SetKeyvornExchangeTimeout(300);
  SetFault([](Faults &f) { f.silentAfterHeaderOnce = true; });
  uint32_t result = 99;
  ASSERT_TRUE(EndsWithin(kHangGuardMs,
                         [&] { result = OrvixInternalLogon(AnonymousMarker, AnonymousMarker); }))
      << "the start-up logon still waited for a silent login server after " << kHangGuardMs / 1000
      << " s";
  EXPECT_EQ(result, 4u);
  SetKeyvornExchangeTimeout(kGenerousTimeoutMs);
  EXPECT_EQ(KeyvornState().socket, -1);
  // Tried again, the logon gets through on a new connection.
  EXPECT_EQ(OrvixInternalLogon(AnonymousMarker, AnonymousMarker), 0u);
  EXPECT_EQ(engine_.Sessions().size(), 1u);
}

TEST_F(KeyvornExchange, ReplyThatNeverComesAfterTheArguments) {
  LogOnAsServer();
  SetKeyvornExchangeTimeout(300);
  SetFault([](Faults &f) { f.silentAfterArgsOnce = true; });
  uint32_t result = 99;
  ASSERT_TRUE(EndsWithin(
      kHangGuardMs, [&] { result = OrvixSetUserAppValue("bob", "Live", "Quorvane", "PCO", "2"); }))
      << "the client still waited for a reply after " << kHangGuardMs / 1000 << " s";
  EXPECT_EQ(result, 4u);
  SetKeyvornExchangeTimeout(kGenerousTimeoutMs);
  EXPECT_EQ(KeyvornState().socket, -1);
  EXPECT_EQ(OrvixSetUserAppValue("bob", "Live", "Quorvane", "PCO", "3"), 0u);
  EXPECT_EQ(engine_.AppValue("bob", "Live", "PCO"), "3");
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{6661, 6003, 6661}));
}

TEST_F(KeyvornExchange, OneDeadlineForTheWholeReplyHoweverItTrickles) {
  LogOnAsServer();
  constexpr int kTimeoutMs = 600;
  SetKeyvornExchangeTimeout(kTimeoutMs);
  // The user list a byte every 20 ms: each read is quick, the whole is not.
  SetFault([](Faults &f) { f.trickleReplyMsOnce = 20; });
  uint32_t error = 0;
  char *xml = reinterpret_cast<char *>(1);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      EndsWithin(kHangGuardMs, [&] { xml = OrvixGetAppUsersXML("Live", "Quorvane", &error); }))
      << "the client still read a trickling reply after " << kHangGuardMs / 1000 << " s";
  double seconds = SecondsSince(start);
  EXPECT_EQ(xml, nullptr);
  EXPECT_EQ(error, 4u);
  EXPECT_GT(seconds, kTimeoutMs / 1000.0 - 0.1);
  EXPECT_LT(seconds, (kTimeoutMs + kLoadMarginMs) / 1000.0);
  EXPECT_EQ(KeyvornState().socket, -1);
  SetKeyvornExchangeTimeout(kGenerousTimeoutMs);
  EXPECT_NE(BobXML().find("<USERNAME>bob</USERNAME>"), std::string::npos);
}

TEST_F(KeyvornExchange, AReplyThatDoesNotParseDropsTheConnectionBeforeTheNextCommand) {
  using loginserver::Item;
  struct Case {
    const char *what;
    void (*fault)(Faults &);
    bool firstFails;
  } cases[] = {
      {"a text longer than any reply",
       [](Faults &f) {
         f.overrideReplyOnce = true;
         f.overrideItems = {Item::MakeInt(0), Item::MakeInt(0x7FFFFFF0u),
                            Item::MakeBytes("<USER><USERNAME>")};
       },
       true},
      {"a text cut short",
       [](Faults &f) {
         f.overrideReplyOnce = true;
         f.overrideItems = {Item::MakeInt(0), Item::MakeInt(100), Item::MakeBytes("<USER>")};
       },
       true},
      {"a stray item after the reply", [](Faults &f) { f.strayWordAfterReplyOnce = true; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ResetKeyvornClient();
    SetKeyvornClientID(kServerClientID);
    LogOnAsServer();
    // The short deadline only where the reply falls short of what it announced.
    SetKeyvornExchangeTimeout(c.firstFails ? 300 : kGenerousTimeoutMs);
    SetFault(c.fault);
    std::string first;
    ASSERT_TRUE(EndsWithin(kHangGuardMs, [&] { first = BobXML(); }));
    EXPECT_EQ(first.empty(), c.firstFails);
    SetKeyvornExchangeTimeout(kGenerousTimeoutMs);
    // Every later command finds its own answer: the stream is in step.
    for (int i = 0; i < 2; i++)
      EXPECT_NE(BobXML().find("<USERNAME>bob</USERNAME>"), std::string::npos) << i;
    char key[16] = {0};
    EXPECT_EQ(OrvixOtherLogon("alice", "alice123", key), 0u);
    EXPECT_EQ(strlen(key), 8u);
    // A new connection, logged on again, before the first command after the fault.
    auto recs = engine_.Records();
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[1].command, 6003u);
    EXPECT_EQ(recs[1].user, "*");
    EXPECT_EQ(recs[2].command, 6649u);
  }
}

void IgnoreStop(int) {}

TEST_F(KeyvornExchange, AStopSignalEndsAWaitForTheLoginServer) {
  LogOnAsServer();
  SetKeyvornExchangeTimeout(kGenerousTimeoutMs);
  ASSERT_EQ(InstallStopSignals(IgnoreStop), 0);
  SetFault([](Faults &f) { f.silentAfterHeaderOnce = true; });
  static constexpr int kStopAfterMs = 300;
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMs));
    kill(getpid(), SIGTERM);
  });
  uint32_t error = 0;
  char *xml = reinterpret_cast<char *>(1);
  auto start = std::chrono::steady_clock::now();
  bool ended = EndsWithin(kHangGuardMs, [&] { xml = OrvixGetUserXML("bob", &error); });
  stopper.join();
  ASSERT_TRUE(ended) << "a stop signal did not end the wait for a silent login server";
  EXPECT_LT(SecondsSince(start), (kStopAfterMs + kLoadMarginMs) / 1000.0);
  EXPECT_EQ(xml, nullptr);
  EXPECT_EQ(error, 4u);
  // The stop ended that wait only: the log-off of the shutdown goes through.
  EXPECT_EQ(OrvixLogoff(), 0u);
  RemoveStopSignals();
  EXPECT_EQ(Commands().back(), 6004u);
}

// Once a stop came, the server waits for the login server no more: a
// command begun after the stop fails at once, also when it has to connect
// again; only the log-off at shut-down is still tried, and a silent login
// server holds it a few seconds at most.
TEST_F(KeyvornExchange, AfterAStopOnlyTheLogoffIsStillTriedAndBriefly) {
  LogOnAsServer();
  SetKeyvornExchangeTimeout(kGenerousTimeoutMs);
  ASSERT_EQ(InstallStopSignals(IgnoreStop), 0);
  struct RemoveAtEnd {
    ~RemoveAtEnd() { RemoveStopSignals(); }
  } removeAtEnd;
  unsigned before = StopSignalCount();
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  for (int i = 0; i < kHangGuardMs / 10 && StopSignalCount() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(StopSignalCount(), before);
  SetFault([](Faults &f) { f.silentAfterHeaderCount = 100; });
  for (const char *what : {"on the connection held", "on a new connection"}) {
    SCOPED_TRACE(what);
    uint32_t error = 0;
    char *xml = reinterpret_cast<char *>(1);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(EndsWithin(kHangGuardMs, [&] { xml = OrvixGetUserXML("bob", &error); }));
    // Well inside the log-off's own limit: a command that waited like the
    // log-off does fails here.
    EXPECT_LT(SecondsSince(start), kKeyvornShutdownLogoffTimeoutMs / 2000.0);
    EXPECT_EQ(xml, nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(KeyvornState().socket, -1);
  }
  // The log-off reconnects and logs on again, and the login server stays
  // silent: it gives up after a few seconds, not after the exchange time-out.
  uint32_t result = 0;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(EndsWithin(kHangGuardMs, [&] { result = OrvixLogoff(); }));
  double seconds = SecondsSince(start);
  EXPECT_EQ(result, 4u);
  EXPECT_GT(seconds, kKeyvornShutdownLogoffTimeoutMs / 1000.0 - 0.5);
  EXPECT_LT(seconds, (kKeyvornShutdownLogoffTimeoutMs + kLoadMarginMs) / 1000.0);
  // A login server that answers gets the log-off.
  SetFault([](Faults &f) { f.silentAfterHeaderCount = 0; });
  EXPECT_EQ(OrvixLogoff(), 0u);
  EXPECT_EQ(Commands().back(), 6004u);
}

TEST(KeyvornConnect, RefusedPortGives11AfterTenPassesAndNoSocket) {
  // A port that was just free: nothing listens there.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
  close(s);
  std::string port = std::to_string(ntohs(a.sin_port));
  ResetKeyvornClient();
  EXPECT_EQ(ConnectToKeyvornServer("127.0.0.1", port.c_str()), -1);
  EXPECT_EQ(KeyvornState().lastResult, 11u);
  EXPECT_EQ(KeyvornState().socket, -1);
}

TEST(KeyvornConnect, BadArgumentsAndFamilyChoice) {
  ResetKeyvornClient();
  EXPECT_EQ(ConnectToKeyvornServer("127.0.0.1", "x1"), -1);
  EXPECT_EQ(KeyvornState().lastResult, 2u);
  EXPECT_EQ(ConnectToKeyvornServer("", "1"), -1);
  EXPECT_EQ(KeyvornState().lastResult, 2u);
  std::string longHost(256, 'h');
  EXPECT_EQ(ConnectToKeyvornServer(longHost.c_str(), "1"), -1);
  EXPECT_EQ(KeyvornState().lastResult, 2u);
  setenv("ZENTREL_IP", "6", 1);
  EXPECT_EQ(ConnectToKeyvornServer("127.0.0.1", "1"), -1);
  EXPECT_EQ(KeyvornState().lastResult, 9u);
  unsetenv("ZENTREL_IP");
}

}  // namespace
