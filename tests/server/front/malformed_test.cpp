// Malformed and hostile bytes against the real server program: requests
// cut short, lengths far beyond anything sent, counts that lie, random
// bytes and clients that go silent. After every case the server must still
// answer message 1, and at the end it must stop cleanly on SIGTERM with no
// sanitizer report.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/connection/connection.h"
#include "server/keyvorn/keyvorn_client.h"
#include "tests/peers/loginserver/engine.h"
#include "tests/support/authclient.h"
#include "tests/support/hang_guard.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"

namespace {

using orvixtest::AuthClient;
using orvixtest::Exchange;
using orvixtest::HeaderBytes;
using orvixtest::kHangGuardMs;
using orvixtest::kLoadMarginMs;
using orvixtest::ReadUntilClosed;
using orvixtest::SendAndHalfClose;
using orvixtest::U32Bytes;

constexpr uint32_t kHugeLengths[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 64u * 1024u * 1024u + 1u};
constexpr uint32_t kLimitLength = 64u * 1024u * 1024u;  // the longest text a client may announce

std::string Request(uint32_t logonId, uint32_t id, uint32_t length,
                    const std::string &payload = "") {
  return U32Bytes(logonId) + HeaderBytes(id, length) + payload;
}

std::string EnvReply() { return U32Bytes(5) + std::string("Live", 5); }

// The seconds from a start to now.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The latest a wait of the server's that is bounded by ms may end, as the
// test sees it on a loaded machine.
double LatestEnd(int ms) { return (ms + kLoadMarginMs) / 1000.0; }

// How many descriptors the process holds open (-1 when it cannot be read).
int OpenDescriptors(pid_t pid) {
  DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return -1;
  int n = 0;
  while (dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

// The server shuts a connection down before it closes it, so a client can
// see the end of the stream a moment before the descriptor goes: the
// fewest seen within waitMs, stopping early once at most atMost.
int SettledDescriptors(pid_t pid, int waitMs, int atMost = 0) {
  int fewest = OpenDescriptors(pid);
  for (int waited = 0; waited < waitMs && fewest > atMost; waited += 20) {
    usleep(20000);
    int n = OpenDescriptors(pid);
    if (n >= 0 && n < fewest) fewest = n;
  }
  return fewest;
}

class MalformedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standinPort_ = standin_.Start();
    ASSERT_NE(standinPort_, 0);
  }
  void StartServer(const std::string &moreIni = "") {
    server_.SetIni(orvixtest::LoginServerIni(
                       standinPort_, "Driver=SQLite3;Database=" + server_.Home() + "quorv.sqlite") +
                   moreIni);
    ASSERT_TRUE(server_.Start(ORVIX_SERVER_BIN)) << server_.Stdout() << server_.Stderr();
    started_ = true;
  }
  void TearDown() override {
    if (started_) StopCleanly();
    standin_.Stop();
  }
  // SIGTERM must end the server with status 0 in time. An ASan or UBSan
  // report would make the status non-zero; its text is looked for too.
  void StopCleanly() {
    started_ = false;
    EXPECT_EQ(server_.Stop(SIGTERM), 0) << server_.Stderr().substr(0, 4000);
    std::string err = server_.Stderr();
    for (const char *report :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error"}) {
      size_t at = err.find(report);
      EXPECT_EQ(at, std::string::npos) << err.substr(at < 200 ? 0 : at - 200, 4000);
    }
  }

  // The server is alive and answers message 1 exactly.
  void ExpectStillServing(const std::string &after) {
    ASSERT_TRUE(server_.Running()) << "server ended after " << after << "\n"
                                   << server_.Stderr().substr(0, 4000);
    Exchange x = SendAndHalfClose(server_.Port(), Request(0, 1, 0));
    EXPECT_EQ(x.reply, HeaderBytes(274, 0)) << "after " << after;
    EXPECT_TRUE(x.closed) << "after " << after;
  }

  // Logs on with name and password; the logon id, or 0.
  uint32_t Logon(const std::string &user, const std::string &password) {
    Exchange x =
        SendAndHalfClose(server_.Port(), Request(0, 6003, uint32_t(user.size()), user) +
                                             U32Bytes(uint32_t(password.size())) + password);
    if (x.reply.size() != 12 || x.reply.compare(0, 4, U32Bytes(0)) != 0 ||
        x.reply.compare(4, 4, U32Bytes(2)) != 0)
      return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(x.reply.data()) + 8;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

  void SetFault(void (*set)(loginserver::Faults &)) {
    loginserver::Faults f = standin_.Engine().GetFaults();
    set(f);
    standin_.Engine().SetFaults(f);
  }

  // Starts the server with the login-server fault and has the client log
  // alice on until the login server has gone silent on it; the test then
  // stops the server itself.
  void LogOnWhileTheLoginServerGoesSilent(void (*fault)(loginserver::Faults &),
                                          AuthClient *client) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    SetFault(fault);
    ASSERT_TRUE(client->Connect(server_.Port()));
    ASSERT_TRUE(client->SendText(Request(0, 6003, 5, "alice") + U32Bytes(8) + "alice123"));
    ASSERT_NE(LoginServerWentSilent(), 0u) << server_.Stdout();
    usleep(200000);
    started_ = false;
  }

  // Waits until the login server has gone silent on a request; gives its
  // command (0 when it has not).
  uint32_t LoginServerWentSilent() {
    for (int waited = 0; waited < kHangGuardMs; waited += 20) {
      for (const auto &r : standin_.Engine().Records())
        if (r.silent) return r.command;
      usleep(20000);
    }
    return 0;
  }

  int LogonsAtLoginServer(const std::string &user) {
    int n = 0;
    for (const auto &r : standin_.Engine().Records())
      if (r.command == 6003 && r.user == user) ++n;
    return n;
  }

  orvixtest::LoginStandin standin_;
  uint16_t standinPort_ = 0;
  orvixtest::ServerProcess server_;
  bool started_ = false;
};

TEST_F(MalformedTest, ConnectionClosedPartWayThroughTheFraming) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // Message 1 in full is 12 bytes; each shorter prefix must get nothing.
  const std::string whole = Request(0, 1, 0);
  for (size_t n : {0u, 2u, 4u, 6u, 11u}) {
    // Closed outright, reset, and closed for sending only (so that we can
    // see that nothing comes back).
    for (bool reset : {false, true}) {
      AuthClient c;
      ASSERT_TRUE(c.Connect(server_.Port()));
      ASSERT_TRUE(c.SendBytes(whole.data(), n));
      if (reset) {
        linger abort = {1, 0};
        setsockopt(c.Socket(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
    }
    Exchange x = SendAndHalfClose(server_.Port(), whole.substr(0, n));
    EXPECT_EQ(x.reply, "") << n << " bytes";
    EXPECT_TRUE(x.closed) << n << " bytes";
    ExpectStillServing(std::to_string(n) + " bytes");
  }
  std::string out = server_.Stdout();
  EXPECT_NE(out.find("Cannot get user id from client"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot read message header: Got 0, SockErr 0"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot read message header: Got 2, SockErr 0"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot read message header: Got 7, SockErr 0"), std::string::npos) << out;
}

TEST_F(MalformedTest, HugeLengthsInTheHeader) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  uint32_t logonId = Logon("admin", "admin123");
  ASSERT_NE(logonId, 0u);
  const uint32_t bogusId = logonId ^ 0x5A5A5A5Au;
  const std::string search(1024, 'x');

  struct Case {
    const char *what;
    uint32_t logonId;
    uint32_t id;
    bool lengthFirst;     // the huge value is the header's length; else the password length
    std::string payload;  // after the header
    std::string expected;
  };
  for (uint32_t huge : kHugeLengths) {
    const std::vector<Case> cases = {
        // At most 1024 bytes of a directory search are read, then refused.
        {"directory search", 0, 7, true, search, HeaderBytes(3, 0)},
        {"message 1", 0, 1, true, "", HeaderBytes(274, 0)},
        {"unserved id 0", 0, 0, true, "", HeaderBytes(3, 0)},
        {"unserved id 5000", 0, 5000, true, "", HeaderBytes(3, 0)},
        {"logon name length", 0, 6003, true, "", ""},
        {"logon password length", 0, 6003, false, "alice", ""},
        // The length of 6004 is the logon id to end: none has it.
        {"logoff", 0, 6004, true, "", HeaderBytes(2, 0xFFFFFFFFu)},
        {"SID logon", 0, 6006, true, "", ""},
        {"environment", 0, 6007, true, "", EnvReply()},
        {"name logon", 0, 8050, true, "", ""},
        {"name logon, logged on", logonId, 8050, true, "", ""},
        {"8003 without logon", 0, 8003, true, "", HeaderBytes(6000, 1)},
        {"8003 with an unknown logon id", bogusId, 8003, true, "", HeaderBytes(6000, 1)},
        {"8003 logged on", logonId, 8003, true, "", HeaderBytes(2, 1) + HeaderBytes(3, 0)},
        {"8066 logged on", logonId, 8066, true, "", HeaderBytes(2, 1) + HeaderBytes(3, 0)},
        {"id 0xFFFFFFFF logged on", logonId, 0xFFFFFFFFu, true, "",
         HeaderBytes(2, 1) + HeaderBytes(3, 0)},
        {"id 0xFFFFFFFF without logon", 0, 0xFFFFFFFFu, true, "", HeaderBytes(6000, 1)},
    };
    for (const Case &c : cases) {
      std::string bytes =
          c.lengthFirst
              ? Request(c.logonId, c.id, huge, c.payload)
              : Request(c.logonId, c.id, uint32_t(c.payload.size()), c.payload) + U32Bytes(huge);
      std::string label = std::string(c.what) + ", length " + std::to_string(huge);
      Exchange x = SendAndHalfClose(server_.Port(), bytes);
      EXPECT_EQ(x.reply, c.expected) << label;
      EXPECT_TRUE(x.closed) << label;
      ExpectStillServing(label);
    }
  }
  // Every slot of the logged-on table, with a length that nothing follows:
  // the logon check passes, and whatever the slot does, it must end.
  for (uint32_t id = 8000; id <= 8065; ++id) {
    if (id == 8050) continue;
    Exchange x = SendAndHalfClose(server_.Port(), Request(logonId, id, 0xFFFFFFFFu));
    EXPECT_EQ(x.reply.substr(0, 8), HeaderBytes(2, 1)) << id;
    EXPECT_TRUE(x.closed) << id;
  }
  ExpectStillServing("the logged-on table");
  // The session survived all of it.
  EXPECT_EQ(SendAndHalfClose(server_.Port(), Request(logonId, 8003, 0)).reply,
            HeaderBytes(2, 1) + HeaderBytes(3, 0));
}

TEST_F(MalformedTest, RequestsSentOneByteAtATime) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  struct Case {
    const char *what;
    std::string bytes;
    std::string expected;  // empty: a logon reply with result 0 and a logon id
  };
  const std::vector<Case> cases = {
      {"message 1", Request(0, 1, 0), HeaderBytes(274, 0)},
      {"directory search", Request(0, 7, 20, std::string(20, 'd')), HeaderBytes(3, 0)},
      {"environment", Request(0, 6007, 0), EnvReply()},
      {"logon", Request(0, 6003, 5, "alice") + U32Bytes(8) + "alice123", ""},
  };
  for (const Case &c : cases) {
    AuthClient client;
    ASSERT_TRUE(client.Connect(server_.Port()));
    int on = 1;
    setsockopt(client.Socket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    for (char ch : c.bytes) {
      ASSERT_TRUE(client.SendBytes(&ch, 1)) << c.what;
      usleep(3000);
    }
    shutdown(client.Socket(), SHUT_WR);
    Exchange x;
    ReadUntilClosed(client.Socket(), kHangGuardMs, &x);
    EXPECT_TRUE(x.closed) << c.what;
    if (!c.expected.empty()) {
      EXPECT_EQ(x.reply, c.expected) << c.what;
    } else {
      ASSERT_EQ(x.reply.size(), 12u) << c.what;
      EXPECT_EQ(x.reply.substr(0, 8), U32Bytes(0) + U32Bytes(2)) << c.what;
      EXPECT_NE(x.reply.substr(8), U32Bytes(0)) << c.what;
    }
  }
  ExpectStillServing("requests sent byte by byte");
}

TEST_F(MalformedTest, CountedLengthsThatLie) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ExpectStillServing("the start");
  const int descriptors = SettledDescriptors(server_.Pid(), 200);
  ASSERT_GT(descriptors, 0);
  const std::string name = "alice";
  const std::string logonHead = Request(0, 6003, uint32_t(name.size()), name);
  struct Case {
    const char *what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"directory search 500, 100 sent", Request(0, 7, 500, std::string(100, 'd'))},
      {"directory search huge, 1023 sent", Request(0, 7, 0xFFFFFFFFu, std::string(1023, 'd'))},
      {"logon name 10, 3 sent", Request(0, 6003, 10, "ali")},
      {"logon name, no password length", logonHead},
      {"logon name, half a password length", logonHead + U32Bytes(8).substr(0, 2)},
      {"logon password 8, 6 sent", logonHead + U32Bytes(8) + "alice1"},
      {"logon password 4096, 8 sent", logonHead + U32Bytes(4096) + "alice123"},
      {"logon name at the limit, 5 sent", Request(0, 6003, kLimitLength, name)},
      {"SID 64, 10 sent", Request(0, 6006, 64, "0102030405")},
      {"SID at the limit, 10 sent", Request(0, 6006, kLimitLength, "0102030405")},
      {"name logon 64, 10 sent", Request(0, 8050, 64, "alicealice")},
      {"name logon at the limit, 1000 sent",
       Request(0, 8050, kLimitLength, std::string(1000, 'n'))},
  };
  for (const Case &c : cases) {
    Exchange x = SendAndHalfClose(server_.Port(), c.bytes);
    EXPECT_EQ(x.reply, "") << c.what;
    EXPECT_TRUE(x.closed) << c.what;
    ExpectStillServing(c.what);
  }
  EXPECT_LE(SettledDescriptors(server_.Pid(), kHangGuardMs, descriptors), descriptors);
  // A cut-short logon never reached the login server, and a whole one still works.
  EXPECT_EQ(LogonsAtLoginServer("alice"), 0);
  EXPECT_NE(Logon("alice", "alice123"), 0u);
}

TEST_F(MalformedTest, RandomBytesAsWholeRequests) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  uint32_t logonId = Logon("bob", "bob123");
  ASSERT_NE(logonId, 0u);
  ExpectStillServing("the logon");
  const int descriptors = SettledDescriptors(server_.Pid(), 200);
  ASSERT_GT(descriptors, 0);
  std::mt19937 random(20261212u);
  auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  auto randomBytes = [&](size_t n) {
    std::string s(n, '\0');
    for (char &ch : s) ch = static_cast<char>(random() & 0xFF);
    return s;
  };
  const uint32_t ids[] = {1, 7, 6003, 6004, 6006, 6007, 8050, 8000, 8003, 8065, 8066, 5000};
  for (int i = 0; i < 200; ++i) {
    std::string bytes;
    uint32_t id = 0;
    bool framed = i % 2 == 1;
    if (!framed) {
      // Nothing but noise.
      bytes = randomBytes(below(48));
    } else {
      // A known id with a random logon id, length and payload.
      id = ids[below(sizeof ids / sizeof ids[0])];
      uint32_t logon =
          below(3) == 0 ? logonId : (below(2) == 0 ? 0u : static_cast<uint32_t>(random()));
      uint32_t lengths[] = {0u, below(64), static_cast<uint32_t>(random()), 0xFFFFFFFFu};
      bytes = Request(logon, id, lengths[below(4)], randomBytes(below(96)));
    }
    // Message 8 would stop the server.
    if (bytes.size() >= 8 && bytes.compare(4, 4, U32Bytes(8)) == 0) bytes[4] = 9;
    std::string label = "connection " + std::to_string(i);
    if (i % 4 == 3) {
      // Reset at once: the server may be reading or already replying.
      AuthClient c;
      ASSERT_TRUE(c.Connect(server_.Port())) << label;
      (void)c.SendText(bytes);
      linger abort = {1, 0};
      setsockopt(c.Socket(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      continue;
    }
    Exchange x = SendAndHalfClose(server_.Port(), bytes);
    ASSERT_TRUE(x.connected) << label;
    // One connection left open would hold every later one up: stop at the first.
    ASSERT_TRUE(x.closed) << label;
    // Replies that do not depend on anything after the header.
    if (framed && id == 1) {
      EXPECT_EQ(x.reply, HeaderBytes(274, 0)) << label;
    }
    if (framed && id == 6007) {
      EXPECT_EQ(x.reply, EnvReply()) << label;
    }
    if (i % 20 == 19) ExpectStillServing(label);
  }
  ExpectStillServing("the random requests");
  // Every connection the server gave up on was closed.
  EXPECT_LE(SettledDescriptors(server_.Pid(), kHangGuardMs, descriptors), descriptors);
  // The real session is still there.
  EXPECT_EQ(SendAndHalfClose(server_.Port(), Request(logonId, 8003, 0)).reply,
            HeaderBytes(2, 1) + HeaderBytes(3, 0));
}

TEST_F(MalformedTest, SilentClientIsDroppedAfterTheClientTimeout) {
  constexpr int kTimeoutSeconds = 1;
  ASSERT_NO_FATAL_FAILURE(StartServer("ClientTimeout=" + std::to_string(kTimeoutSeconds) + "\n"));
  struct Case {
    const char *what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"nothing", ""},
      {"half a logon id", U32Bytes(0).substr(0, 2)},
      {"logon id and half a header", Request(0, 1, 0).substr(0, 8)},
      {"half a logon name", Request(0, 6003, 10, "ali")},
      {"logon without its password", Request(0, 6003, 5, "alice") + U32Bytes(8) + "al"},
      {"part of a directory search", Request(0, 7, 0xFFFFFFFFu, std::string(10, 'd'))},
  };
  for (const Case &c : cases) {
    AuthClient silent;
    ASSERT_TRUE(silent.Connect(server_.Port()));
    ASSERT_TRUE(silent.SendText(c.bytes));
    auto start = std::chrono::steady_clock::now();
    // A request queued behind the silent one is served once it is dropped.
    Exchange waiting = SendAndHalfClose(server_.Port(), Request(0, 1, 0));
    double seconds = SecondsSince(start);
    EXPECT_EQ(waiting.reply, HeaderBytes(274, 0)) << c.what;
    EXPECT_LT(seconds, LatestEnd(kTimeoutSeconds * 1000)) << c.what;
    Exchange dropped;
    ReadUntilClosed(silent.Socket(), kHangGuardMs, &dropped);
    EXPECT_EQ(dropped.reply, "") << c.what;
    EXPECT_TRUE(dropped.closed) << c.what;
  }
  ExpectStillServing("the silent clients");
}

TEST_F(MalformedTest, TricklingClientGetsOneDeadlineForTheWholeRequest) {
  constexpr int kTimeoutSeconds = 2;
  ASSERT_NO_FATAL_FAILURE(StartServer("ClientTimeout=" + std::to_string(kTimeoutSeconds) + "\n"));
  // A logon that announces a 200-byte name and sends it a byte every 300 ms:
  // every single read is well inside the time-out, the whole is not.
  const std::string bytes(200, 'n');
  AuthClient trickler;
  ASSERT_TRUE(trickler.Connect(server_.Port()));
  int on = 1;
  setsockopt(trickler.Socket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(trickler.SendText(Request(0, 6003, 200)));
  auto elapsed = [&start] { return SecondsSince(start); };
  bool closed = false;
  for (size_t i = 0; i < bytes.size() && !closed && elapsed() < kHangGuardMs / 1000.0; i++) {
    if (!trickler.SendBytes(&bytes[i], 1)) {
      closed = true;
      break;
    }
    Exchange x;
    ReadUntilClosed(trickler.Socket(), 300, &x);
    closed = x.closed;
  }
  double seconds = elapsed();
  ASSERT_TRUE(closed) << "the server was still reading a trickling request after " << seconds
                      << " s";
  EXPECT_GT(seconds, kTimeoutSeconds - 0.5);
  EXPECT_LT(seconds, LatestEnd(kTimeoutSeconds * 1000))
      << "the connection was dropped only after " << seconds << " s";
  ExpectStillServing("the trickling client");
}

TEST_F(MalformedTest, StopSignalEndsAStartUpWaitingForASilentLoginServer) {
  // The login server reads the server's own logon and never answers.
  SetFault([](loginserver::Faults &f) { f.silentAfterHeaderOnce = true; });
  server_.SetIni(orvixtest::LoginServerIni(standinPort_));
  ASSERT_TRUE(server_.StartWithoutWaiting(ORVIX_SERVER_BIN));
  ASSERT_EQ(LoginServerWentSilent(), 6003u) << server_.Stdout() << server_.Stderr();
  usleep(200000);
  server_.Signal(SIGTERM);
  int status = server_.WaitExit();
  ASSERT_NE(status, -1) << "SIGTERM did not end a start-up waiting for the login server";
  // The start-up failed at its logon step.
  EXPECT_EQ(status, 2);
  EXPECT_NE(server_.Stderr().find("Cannot login to the Keyvorn server"), std::string::npos)
      << server_.Stderr();
}

TEST_F(MalformedTest, StopSignalEndsALogonWaitingForASilentLoginServer) {
  AuthClient client;
  ASSERT_NO_FATAL_FAILURE(LogOnWhileTheLoginServerGoesSilent(
      [](loginserver::Faults &f) { f.silentAfterHeaderOnce = true; }, &client));
  server_.Signal(SIGTERM);
  int status = server_.WaitExit();
  ASSERT_NE(status, -1) << "SIGTERM did not end a logon waiting for the login server";
  EXPECT_EQ(status, 0) << server_.Stderr().substr(0, 4000);
  // The request in progress was finished (its wait ended, the rest of it
  // went on) and answered before the server stopped.
  Exchange x;
  ReadUntilClosed(client.Socket(), kHangGuardMs, &x);
  EXPECT_TRUE(x.closed);
  ASSERT_EQ(x.reply.size(), 12u);
  EXPECT_EQ(x.reply.substr(4, 4), U32Bytes(2));
}

// The login server stays silent from a logon on: after the stop the server
// neither reconnects nor logs on again for the rest of the request, and it
// gives the log-off at shut-down a few seconds, not the exchange time-out.
TEST_F(MalformedTest, AStopIsNotHeldUpByALoginServerThatStaysSilent) {
  AuthClient client;
  ASSERT_NO_FATAL_FAILURE(LogOnWhileTheLoginServerGoesSilent(
      [](loginserver::Faults &f) { f.silentAfterHeaderCount = 100; }, &client));
  auto start = std::chrono::steady_clock::now();
  server_.Signal(SIGTERM);
  int status = server_.WaitExit();
  double seconds = SecondsSince(start);
  ASSERT_NE(status, -1) << "a silent login server held the stop for more than "
                        << kHangGuardMs / 1000 << " s";
  EXPECT_EQ(status, 0) << server_.Stderr().substr(0, 4000);
  // The client's grace, then the log-off's own limit; far below the exchange time-out.
  EXPECT_LT(seconds, LatestEnd(kClientStopGraceMs + kKeyvornShutdownLogoffTimeoutMs));
  // The request in progress was still answered.
  Exchange x;
  ReadUntilClosed(client.Socket(), kHangGuardMs, &x);
  EXPECT_TRUE(x.closed);
  EXPECT_EQ(x.reply.size(), 12u);
}

// A stop while a client has sent part of its request and then nothing:
// with the default time-out of 300 seconds the server still ends within
// seconds (the client's short grace, then the shut-down).
TEST_F(MalformedTest, AStopEndsTheWaitForASilentClientWithinSeconds) {
  struct Case {
    const char *what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"half a header", Request(0, 1, 0).substr(0, 8)},
      {"part of a logon name", Request(0, 6003, 10, "ali")},
      {"a logon without its password", Request(0, 6003, 5, "alice") + U32Bytes(8) + "al"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    orvixtest::ServerProcess server;
    server.SetIni(orvixtest::LoginServerIni(
        standinPort_, "Driver=SQLite3;Database=" + server.Home() + "quorv.sqlite"));
    server.SetEnv("ORVIXTRACEFILES", "");  // tells us when the connection was taken
    ASSERT_TRUE(server.Start(ORVIX_SERVER_BIN)) << server.Stdout() << server.Stderr();
    AuthClient silent;
    ASSERT_TRUE(silent.Connect(server.Port()));
    ASSERT_TRUE(silent.SendText(c.bytes));
    ASSERT_TRUE(server.WaitForOutput("DbgTraceFiles: next fd=")) << server.Stdout();
    usleep(200000);
    auto start = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    int status = server.WaitExit();
    double seconds = SecondsSince(start);
    ASSERT_NE(status, -1) << "a silent client held the stop for more than " << kHangGuardMs / 1000
                          << " s";
    EXPECT_EQ(status, 0) << server.Stderr().substr(0, 4000);
    EXPECT_LT(seconds, LatestEnd(kClientStopGraceMs));
    Exchange dropped;
    ReadUntilClosed(silent.Socket(), kHangGuardMs, &dropped);
    EXPECT_EQ(dropped.reply, "");
    EXPECT_TRUE(dropped.closed);
  }
}

TEST_F(MalformedTest, ClientTimeoutLongerThanPollCanWait) {
  // 3000000 seconds is more milliseconds than an int holds; replies that
  // wait for writability must still go out.
  ASSERT_NO_FATAL_FAILURE(StartServer("ClientTimeout=3000000\n"));
  Exchange x = SendAndHalfClose(server_.Port(), Request(0, 6007, 0));
  EXPECT_EQ(x.reply, EnvReply());
  EXPECT_TRUE(x.closed);
  ExpectStillServing("the environment request");
}

TEST_F(MalformedTest, StopWhileASilentClientHoldsTheServer) {
  ASSERT_NO_FATAL_FAILURE(StartServer("ClientTimeout=1\n"));
  AuthClient silent;
  ASSERT_TRUE(silent.Connect(server_.Port()));
  ASSERT_TRUE(silent.SendText(Request(0, 6003, 10, "ali")));
  // The server has taken the connection and waits in its receive.
  ASSERT_TRUE(server_.WaitForOutput("MessageID: 6003"));
  // The request in progress ends by the time-out; then the stop is honoured.
  StopCleanly();
  Exchange dropped;
  ReadUntilClosed(silent.Socket(), kHangGuardMs, &dropped);
  EXPECT_EQ(dropped.reply, "");
  EXPECT_TRUE(dropped.closed);
}

}  // namespace
