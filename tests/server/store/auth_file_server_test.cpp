// The auth file server client: the bytes of each command against a raw
// peer, then the conversation with the stand-in, including peers that drop
// the connection, answer part of a reply or fall silent.
#include "server/store/auth_file_server.h"

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/model/authentry.h"
#include "tests/peers/authfileserver/standin.h"
#include "tests/peers/wire/socket_io.h"
#include "tests/support/authclient.h"
#include "tests/support/entry_image.h"
#include "tests/support/hang_guard.h"
#include "tests/support/listener.h"
#include "tests/support/log_capture.h"

namespace {

using authfileserver::Fault;
using orvixtest::EntryFields;
using orvixtest::EntryImage;
using orvixtest::kHangGuardMs;
using orvixtest::kLoadMarginMs;

// Concatenates each word as orvixtest::U32Bytes encodes it, giving the exact bytes of a request or
// reply.
std::string Words(std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t w : words) bytes += orvixtest::U32Bytes(w);
  return bytes;
}

// Builds an entry image for route Approval at state 2, with the given reference and entry time.
std::string Image(const std::string &reference, uint32_t time = 0) {
  EntryFields f;
  f.routeName = "Approval";
  f.reference = reference;
  f.entryTime = time;
  f.stateNumber = 2;
  return EntryImage(f);
}

// A peer that takes one connection and plays a script: for each step it
// reads exactly the expected request bytes, then sends the reply.
class RawPeer {
 public:
  using Step = std::pair<std::string, std::string>;  // request, reply
  // Port 0 lets the system pick a free loopback port, reported back through port; the thread
  // starts at once and waits in accept.
  explicit RawPeer(std::vector<Step> steps) : steps_(std::move(steps)) {
    uint16_t port = 0;
    listener_ = peerwire::OpenLoopbackListener(0, 1, &port);
    port_ = port;
    thread_ = std::thread([this] { Run(); });
  }
  ~RawPeer() {
    // Shutting the listener down wakes a Run still blocked in accept, so the join cannot hang when
    // the client never connected.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  // What arrived for each step, in order.
  std::vector<std::string> Received() {
    // Joining makes received_ complete and safe to read without a lock. The empty replacement
    // thread keeps the destructor's join valid.
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  void Run() {
    // Only the first connection is served; the whole script runs on it, and then the socket is
    // closed.
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    // The receive time-out stops the peer from waiting forever on a client that sends less than
    // the script expects.
    timeval tv{kHangGuardMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (const Step &step : steps_) {
      std::string got(step.first.size(), '\0');
      size_t have = 0;
      // Reads exactly the step's request length, so no bytes of the next request are consumed by
      // this step.
      while (have < got.size()) {
        ssize_t r = recv(fd, &got[have], got.size() - have, 0);
        if (r <= 0) break;
        have += size_t(r);
      }
      // Partial bytes are recorded too, so a short request shows in Received as what arrived, and
      // the script then stops.
      received_.push_back(got.substr(0, have));
      if (have < got.size()) break;
      // An empty reply means the command gets none, as for lock and unlock. MSG_NOSIGNAL stops a
      // send to a client that already closed from raising SIGPIPE.
      if (!step.second.empty()) send(fd, step.second.data(), step.second.size(), MSG_NOSIGNAL);
    }
    close(fd);
  }

  std::vector<Step> steps_;
  std::vector<std::string> received_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class AuthFileServerClient : public ::testing::Test {
 protected:
  // Exchanges that must be answered get the hang guard; a test of a
  // time-out sets its own short one.
  void SetUp() override { SetAuthFileServerTimeouts(kHangGuardMs, kHangGuardMs); }
  // TearDown restores the client's global settings: no server, no time-outs, and resumed after any
  // InterruptTagServer. This way a test that stopped the client does not block later tests.
  void TearDown() override {
    SetAuthFileServer("", kDefaultAuthFileServerPort);
    SetAuthFileServerTimeouts(0, 0);
    ResumeTagServer();
    standin_.Stop();
  }
  void UseStandin() {
    uint16_t port = standin_.Start();
    ASSERT_NE(port, 0);
    SetAuthFileServer("127.0.0.1", std::to_string(port).c_str());
  }

  authfileserver::Standin standin_;
  LogCapture log_;
};

TEST_F(AuthFileServerClient, EachCommandGoesOutAsItsWordsAndTexts) {
  const std::string entry = Image("INV-9", 1700000000u);
  // Find requests carry the handle, the length 4 and bob with its terminating NUL. Find first is
  // answered with 1 and an entry image, find next with 0.
  std::vector<RawPeer::Step> steps = {
      {Words({18}), ""},                                               // lock
      {Words({2, 3}), Words({7})},                                     // open, file mode 3
      {Words({16, 7}), Words({4704})},                                 // tell
      {Words({8, 7, 4}) + std::string("bob", 4), Words({1}) + entry},  // find first
      {Words({9, 7, 4}) + std::string("bob", 4), Words({0})},          // find next
      {Words({15, 7, 4704, 0}), Words({0})},                           // seek
      {Words({19}), ""},                                               // unlock
  };
  RawPeer peer(steps);
  SetAuthFileServer("127.0.0.1", std::to_string(peer.Port()).c_str());
  EXPECT_EQ(LockAFS(), 0);
  EXPECT_EQ(RemoteOpenCurrentAuthDB(3), 7u);
  EXPECT_EQ(RemoteAFTell(7), 4704);
  AuthEntry found;
  // The 0xAB fill would show any field the find leaves unwritten; action must come back 0.
  std::memset(&found, 0xAB, sizeof found);
  ASSERT_EQ(RemoteFindFirstUserInAuthFile(7, "bob", &found), 1);
  EXPECT_STREQ(found.reference, "INV-9");
  EXPECT_STREQ(found.routeName, "Approval");
  EXPECT_EQ(found.stateNumber, 2);
  EXPECT_EQ(found.entryTime, 1700000000u);
  EXPECT_EQ(found.action, 0);
  EXPECT_EQ(RemoteFindNextUserInAuthFile(7, "bob", &found), 0);
  EXPECT_EQ(RemoteAFSeek(7, 4704, 0), 0);
  EXPECT_EQ(UnlockAFS(), 0);
  // Closing the connection lets the peer's Run finish before Received joins it.
  CloseTagServer();
  std::vector<std::string> received = peer.Received();
  ASSERT_EQ(received.size(), steps.size());
  // Each step's received bytes must equal the scripted request exactly, which checks the words,
  // texts and lengths of every command.
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(received[i], steps[i].first) << "step " << i;
}

TEST_F(AuthFileServerClient, WithoutAServerNothingIsSent) {
  SetAuthFileServer("", kDefaultAuthFileServerPort);
  AuthEntry entry;
  // Lock and unlock succeed with no server; every other call fails without connecting and logs
  // Socket not setup.
  EXPECT_EQ(LockAFS(), 0);
  EXPECT_EQ(UnlockAFS(), 0);
  EXPECT_EQ(RemoteOpenCurrentAuthDB(3), 0u);
  EXPECT_EQ(RemoteFindFirstUserInAuthFile(1, "bob", &entry), -1);
  EXPECT_EQ(RemoteFindNextUserInAuthFile(1, "bob", &entry), -1);
  EXPECT_EQ(RemoteAFSeek(1, 0, 0), -1);
  EXPECT_EQ(RemoteAFTell(1), -1);
  EXPECT_FALSE(IsTagServerConnected());
  std::string log = log_.Text();
  for (const char *line : {"RemoteOpenCurrentAuthDB:Socket not setup",
                           "RemoteFindFirstUserInAuthFile:Socket not setup",
                           "RemoteFindNextUserInAuthFile:Socket not setup",
                           "RemoteAFSeek:Socket not setup", "RemoteAFTell:Socket not setup"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(AuthFileServerClient, MissingArgumentsAreRefusedBeforeAnythingIsSent) {
  UseStandin();
  AuthEntry entry;
  EXPECT_EQ(RemoteFindFirstUserInAuthFile(0, "bob", &entry), -1);
  EXPECT_EQ(RemoteFindFirstUserInAuthFile(1, "", &entry), -1);
  EXPECT_EQ(RemoteFindNextUserInAuthFile(1, nullptr, &entry), -1);
  EXPECT_EQ(RemoteFindNextUserInAuthFile(1, "bob", nullptr), -1);
  EXPECT_EQ(RemoteAFSeek(0, 0, 0), -1);
  EXPECT_EQ(RemoteAFTell(0), -1);
  EXPECT_EQ(standin_.Connections(), 0);
  for (const char *line : {"RemoteFindFirstUserInAuthFile:Missing parameter",
                           "RemoteFindNextUserInAuthFile:Missing parameter",
                           "RemoteAFSeek:Missing parameter", "RemoteAFTell:Missing parameter"})
    EXPECT_NE(log_.Text().find(line), std::string::npos) << line;
}

TEST_F(AuthFileServerClient, WalksAWorkListAndComesBackToItsPlace) {
  standin_.AddRecord("alice", Image("INV-1"));
  standin_.AddRecord("bob", Image("INV-2"));
  standin_.AddRecord("Alice", Image("INV-3"));
  UseStandin();
  uint32_t handle = RemoteOpenCurrentAuthDB(3);
  ASSERT_NE(handle, 0u);
  int64_t start = RemoteAFTell(handle);
  AuthEntry e;
  std::vector<std::string> seen;
  for (int r = RemoteFindFirstUserInAuthFile(handle, "alice", &e); r == 1;
       r = RemoteFindNextUserInAuthFile(handle, "alice", &e))
    seen.push_back(e.reference);
  EXPECT_EQ(seen, (std::vector<std::string>{"INV-1", "INV-3"}));
  // Seeking to the position told before the walk restores it, and all of this happens on one
  // connection.
  EXPECT_EQ(RemoteAFSeek(handle, static_cast<uint32_t>(start), 0), 0);
  EXPECT_EQ(RemoteAFTell(handle), start);
  EXPECT_EQ(standin_.Connections(), 1);
}

TEST_F(AuthFileServerClient, AnOpenWhoseReplyIsLostIsTriedAgainOnANewConnection) {
  // The first open's connection is closed before its reply, so the client reconnects and repeats
  // the open.
  standin_.SetFault(2, 1, Fault::kCloseBeforeReply);
  UseStandin();
  EXPECT_NE(RemoteOpenCurrentAuthDB(3), 0u) << log_.Text();
  EXPECT_EQ(standin_.Connections(), 2);
}

TEST_F(AuthFileServerClient, GivesUpAfterThreeAttempts) {
  // Here three opens in a row lose their reply, so after the first connection and three retries
  // the open returns 0.
  standin_.SetFault(2, 1, Fault::kCloseBeforeReply, 3);
  UseStandin();
  EXPECT_EQ(RemoteOpenCurrentAuthDB(3), 0u);
  EXPECT_NE(
      log_.Text().find("RemoteOpenCurrentAuthDB:Unable to find next reference, socket error="),
      std::string::npos)
      << log_.Text();
  // The last one may still wait in the stand-in's backlog.
  for (int i = 0; i < kHangGuardMs / 10 && standin_.Connections() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(standin_.Connections(), 4) << "the first connection and three new ones";
}

// An open whose reply does not come is not tried again on new connections
// (each try would wait the whole time-out once more): the tries of one
// operation share one deadline, and the silent connection goes.
TEST_F(AuthFileServerClient, ASilentPeerIsWaitedForOnceNotOncePerTry) {
  standin_.SetFault(2, 1, Fault::kSilent, 3);
  UseStandin();
  constexpr int kTimeoutMs = 2000;
  // This sets a 2000 ms reply time-out, with the hang guard for connects. The elapsed time must
  // exceed 1.8 s and stay under 4 s.
  SetAuthFileServerTimeouts(kTimeoutMs, kHangGuardMs);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RemoteOpenCurrentAuthDB(3), 0u);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GT(seconds, kTimeoutMs / 1000.0 - 0.2);
  // A wait per try would be at least two time-outs.
  EXPECT_LT(seconds, 2 * kTimeoutMs / 1000.0)
      << "the open waited " << seconds << " s, more than its one time-out";
  EXPECT_NE(
      log_.Text().find("RemoteOpenCurrentAuthDB:Unable to find next reference, socket error=110"),
      std::string::npos)
      << log_.Text();
  EXPECT_FALSE(IsTagServerConnected()) << "a late reply must not be read as the next one's";
  // After the time-out the silent connection is closed and no new one is opened.
  EXPECT_EQ(standin_.Connections(), 1);
}

// A find that breaks after its command word is not repeated; it fails, and
// the connection goes with it, so that what is left of the broken reply is
// never read as the answer to the next command.
TEST_F(AuthFileServerClient, ABrokenReplyFailsAndTheNextCommandStartsClean) {
  struct Case {
    Fault fault;
    const char *log;
  } cases[] = {
      {Fault::kCloseAfterResult,
       "RemoteFindFirstUserInAuthFile:Error getting entry, socket error="},
      {Fault::kHalfEntry, "RemoteFindFirstUserInAuthFile:Error getting entry, socket error="},
      {Fault::kGarbageResult, "RemoteFindFirstUserInAuthFile:Error getting entry, socket error="},
      {Fault::kCloseBeforeReply,
       "RemoteFindFirstUserInAuthFile:Error getting result, socket error="},
      {Fault::kSilent, "RemoteFindFirstUserInAuthFile:Error getting result, socket error="},
  };
  standin_.AddRecord("bob", Image("INV-2"));
  UseStandin();
  constexpr int kTimeoutMs = 300;
  // Each case sends two find-first commands, so the faulty finds are occurrences 1, 3, 5, 7 and 9;
  // the third case's fault lands on the fifth find.
  int occurrence = 1;  // each case's faulty find, then its clean one
  for (const Case &c : cases) {
    standin_.SetFault(8, occurrence, c.fault);
    occurrence += 2;
    uint32_t handle = RemoteOpenCurrentAuthDB(3);
    ASSERT_NE(handle, 0u);
    AuthEntry e;
    // Only the faulty find gets the short time-out.
    SetAuthFileServerTimeouts(kTimeoutMs, kHangGuardMs);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RemoteFindFirstUserInAuthFile(handle, "bob", &e), -1) << int(c.fault);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(kTimeoutMs + kLoadMarginMs))
        << "no wait beyond the time-out";
    SetAuthFileServerTimeouts(kHangGuardMs, kHangGuardMs);
    EXPECT_NE(log_.Text().find(c.log), std::string::npos) << int(c.fault) << log_.Text();
    // The connection is gone for every fault, including those where the peer sent part of a reply.
    EXPECT_FALSE(IsTagServerConnected()) << int(c.fault);
    // The next exchange is answered in step.
    handle = RemoteOpenCurrentAuthDB(3);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(RemoteAFTell(handle), 4);
    ASSERT_EQ(RemoteFindFirstUserInAuthFile(handle, "bob", &e), 1);
    EXPECT_STREQ(e.reference, "INV-2");
  }
}

TEST_F(AuthFileServerClient, AServerThatWentAwayIsReconnectedBeforeTheNextCommand) {
  UseStandin();
  ASSERT_NE(RemoteOpenCurrentAuthDB(3), 0u);
  uint16_t port = standin_.Port();
  standin_.Stop();
  ASSERT_EQ(standin_.Start(port), port);
  EXPECT_EQ(LockAFS(), 0);
  for (int i = 0; i < kHangGuardMs / 10 && standin_.LockDepth() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(standin_.LockDepth(), 1) << "the lock reached the server on its new connection";
  EXPECT_EQ(UnlockAFS(), 0);
}

TEST_F(AuthFileServerClient, AnUnreachableServerFailsAfterTenConnectAttempts) {
  authfileserver::Standin closed;
  uint16_t port = closed.Start();
  closed.Stop();  // nothing listens there now
  SetAuthFileServer("127.0.0.1", std::to_string(port).c_str());
  EXPECT_EQ(LockAFS(), -1);
  std::string log = log_.Text();
  size_t tries = 0;
  for (size_t at = log.find("Trying to connect to file server again..."); at != std::string::npos;
       at = log.find("Trying to connect to file server again...", at + 1))
    ++tries;
  // Nine retry messages for ten attempts, since the first attempt logs none.
  EXPECT_EQ(tries, 9u);
  EXPECT_NE(log.find("Unable to connect to file server, socket error=111"), std::string::npos)
      << log;
  EXPECT_NE(log.find("LockAFS:Unable to reconnect to auth file server, socket error="),
            std::string::npos);

  // A service name in place of a port number is refused before any connect.
  SetAuthFileServer("127.0.0.1", "files");
  EXPECT_EQ(LockAFS(), -1);
  EXPECT_NE(log_.Text().find("ConnectToTagServer:Cannot use names"), std::string::npos);
}

// A server whose connects hang (its accept queue is full, so the system
// drops new handshakes) costs an operation its one wait, not ten connect
// time-outs.
TEST_F(AuthFileServerClient, ConnectsThatHangShareTheOperationsWait) {
  orvixtest::FullLoopbackListener full;
  ASSERT_NE(full.Port(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SetAuthFileServer("127.0.0.1", std::to_string(full.Port()).c_str());
  constexpr int kConnectMs = 1000;
  // The operation's wait is 600 ms and each connect may take 1000 ms. With ten attempts the bound
  // is 5 s, half of what the connects would take one after another.
  SetAuthFileServerTimeouts(600, kConnectMs);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LockAFS(), -1);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Half of what the connects would take one after the other.
  EXPECT_LT(seconds, kAuthFileServerConnectAttempts * kConnectMs / 2000.0)
      << "the lock waited " << seconds << " s for its connects";
  EXPECT_NE(log_.Text().find("Unable to connect to file server, socket error=110"),
            std::string::npos)
      << log_.Text();
}

TEST_F(AuthFileServerClient, AStopEndsAWaitAtOnce) {
  standin_.AddRecord("bob", Image("INV-2"));
  standin_.SetFault(8, 1, Fault::kSilent);
  UseStandin();
  // With a 60 s reply time-out, only the interrupt from the other thread can end the silent find
  // within the 10 s bound.
  SetAuthFileServerTimeouts(60000, 2000);
  uint32_t handle = RemoteOpenCurrentAuthDB(3);
  ASSERT_NE(handle, 0u);
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    InterruptTagServer();
  });
  AuthEntry e;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RemoteFindFirstUserInAuthFile(handle, "bob", &e), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  stopper.join();
  // The client stays stopped until ResumeTagServer, which TearDown calls.
  EXPECT_EQ(RemoteOpenCurrentAuthDB(3), 0u) << "nothing connects after a stop";
}

TEST_F(AuthFileServerClient, TheWorkListHandleIsOpenedOncePerConnection) {
  UseStandin();
  // The handle is opened on first use and reused while the connection lasts, so five more calls
  // make no new open.
  uint32_t first = RemoteWorkListHandle();
  ASSERT_NE(first, 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(RemoteWorkListHandle(), first);
  EXPECT_EQ(standin_.HandlesOpened(), 1);
  // Closing the connection drops the cached handle, so the next call opens a second one.
  CloseTagServer();
  EXPECT_NE(RemoteWorkListHandle(), 0u);
  EXPECT_EQ(standin_.HandlesOpened(), 2) << "a new connection needs a handle of its own";
  auto requests = standin_.Requests();
  ASSERT_FALSE(requests.empty());
  // The first request is the open, command 2, with the single word 3 as file mode.
  EXPECT_EQ(requests[0].command, 2u);
  EXPECT_EQ(requests[0].words, std::vector<uint32_t>{3}) << "work lists are read with file mode 3";
}

}  // namespace
