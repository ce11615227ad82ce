/*
 * Tests the stop-signal layer: InstallStopSignals takes a stop function that runs, off the signal
 * handler, on a thread other than the one that raised SIGTERM, SIGINT or SIGQUIT, and
 * RemoveStopSignals restores the default actions. The globals are shared between test bodies and
 * those stop functions, so they are atomics that the fixture resets before each test. Later tests
 * tie signals to socket deadlines: a stop cancels waits on deadlines made stoppable, and deadlines
 * from SocketRunDeadlineAfter are cut short by any stop of the current run until RemoveStopSignals
 * ends it.
 */
#include "platform/stopsignals.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "tests/support/hang_guard.h"

namespace {

// Set by the stop functions and polled by WaitForStop; 0 means no stop seen yet.
std::atomic<int> g_stopSignal{0};
std::atomic<bool> g_onOtherThread{false};
// Not atomic: written in SetUp before any stop function can run, then only read.
std::thread::id g_mainThread;
// Lets ShutListener, which gets only the signal number, find the listener to shut.
std::atomic<int> g_listener{kNoSocket};

void RecordStop(int signalNumber) {
  // Stored before g_stopSignal, so once WaitForStop sees the signal this flag is already set.
  g_onOtherThread = std::this_thread::get_id() != g_mainThread;
  g_stopSignal = signalNumber;
}

// What the server's stop does: shut the listener so that accept returns.
void ShutListener(int signalNumber) {
  g_stopSignal = signalNumber;
  shutdown(g_listener.load(), SHUT_RD);
}

bool WaitForStop(int expected) {
  // Polls every 10 ms, so the whole wait lasts about kHangGuardMs.
  for (int i = 0; i < orvixtest::kHangGuardMs / 10; i++) {
    if (g_stopSignal.load() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class StopSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stopSignal = 0;
    g_onOtherThread = false;
    g_mainThread = std::this_thread::get_id();
  }
  // Each test leaves the process with the default actions for the next one.
  void TearDown() override { RemoveStopSignals(); }
};

TEST_F(StopSignals, EachStopSignalCallsTheStopFunctionOffTheHandler) {
  ASSERT_EQ(InstallStopSignals(RecordStop), 0);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    // Reset before each raise, so the value from the previous signal cannot satisfy the wait.
    g_stopSignal = 0;
    ASSERT_EQ(raise(sig), 0);
    EXPECT_TRUE(WaitForStop(sig)) << sig;
    EXPECT_TRUE(g_onOtherThread.load()) << sig;
  }
}

TEST_F(StopSignals, StopEndsABlockedAccept) {
  int listener = SocketOpenListener(0, "127.0.0.1", 4);
  ASSERT_GE(listener, 0);
  g_listener = listener;
  ASSERT_EQ(InstallStopSignals(ShutListener), 0);
  std::atomic<int> accepted{-2};
  std::thread loop([&] { accepted = SocketAccept(listener, nullptr, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The stop function shuts the listener, which wakes the accept thread with -1.
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  loop.join();
  EXPECT_EQ(accepted.load(), -1);
  EXPECT_EQ(g_stopSignal.load(), SIGTERM);
  SocketClose(&listener);
}

TEST_F(StopSignals, RemoveRestoresDefaultActions) {
  ASSERT_EQ(InstallStopSignals(RecordStop), 0);
  RemoveStopSignals();
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
    struct sigaction sa;
    ASSERT_EQ(sigaction(sig, nullptr, &sa), 0);
    EXPECT_EQ(sa.sa_handler, SIG_DFL) << sig;
  }
  // And installing again works.
  ASSERT_EQ(InstallStopSignals(RecordStop), 0);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(WaitForStop(SIGINT));
}

// _exit, not exit, so the forked child runs no atexit handlers and flushes no buffers it inherited
// from the test process.
void ExitSeven(int) { _exit(7); }

TEST_F(StopSignals, SignalFromAnotherProcessStopsTheChild) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child writes to the pipe only after installing its handlers, so the parent's SIGTERM
  // cannot reach it while it still has the default action.
  if (pid == 0) {
    if (InstallStopSignals(ExitSeven) != 0) _exit(1);
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A default SIGTERM would end the child by signal, so a normal exit with 7 shows that ExitSeven
  // ran.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

void Ignore(int) {}

TEST_F(StopSignals, AStopEndsAStoppableWaitButNotALaterOne) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(InstallStopSignals(Ignore), 0);
  EXPECT_GE(StopSignalWakeDescriptor(), 0);
  unsigned before = StopSignalCount();
  // Both deadlines last 20 s, so within the test only a stop, not the time, can end a wait on
  // them.
  SocketDeadline patient = SocketDeadlineAfter(20000, false);
  SocketDeadline stoppable = SocketDeadlineAfter(20000, true);
  static constexpr int kStopAfterMs = 200;
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMs));
    kill(getpid(), SIGTERM);
  });
  auto start = std::chrono::steady_clock::now();
  char byte;
  // Nothing was written, so this wait ends only when the SIGTERM after 200 ms cancels it with
  // ECANCELED.
  EXPECT_EQ(SocketRecvExact(pair[0], &byte, 1, nullptr, &stoppable), -1);
  EXPECT_EQ(errno, ECANCELED);
  stopper.join();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            (kStopAfterMs + orvixtest::kLoadMarginMs) / 1000.0);
  // Exactly one stop came, so the count grew by one.
  EXPECT_EQ(StopSignalCount(), before + 1);
  // A wait that does not ask for it, and one begun after the stop, go on.
  ASSERT_EQ(write(pair[1], "ab", 2), 2);
  EXPECT_EQ(SocketRecvExact(pair[0], &byte, 1, nullptr, &patient), 1);
  SocketDeadline later = SocketDeadlineAfter(300, true);
  EXPECT_EQ(SocketRecvExact(pair[0], &byte, 1, nullptr, &later), 1);
  EXPECT_EQ(SocketWaitDeadline(pair[0], 0, &later), 0)
      << "nothing more: the deadline, not the old stop";
  EXPECT_EQ(errno, ETIMEDOUT);
  close(pair[0]);
  close(pair[1]);
}

// A run deadline is cut short by the stop of the run, also when the stop
// came before the deadline was made: at once, or at the end of its grace,
// counted from the stop. Once the run is over, its stops end nothing.
TEST_F(StopSignals, ARunDeadlineIsCutShortByEveryStopOfTheRun) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(InstallStopSignals(RecordStop), 0);
  // The second argument is a grace in ms; 0 ends the deadline at once on a stop.
  SocketDeadline early = SocketRunDeadlineAfter(20000, 0);
  // Taken before the stop: the grace ends no sooner after it.
  auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_TRUE(WaitForStop(SIGTERM));
  auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  char byte;
  // Each case gets a receive that fails with ECANCELED and a plain wait that returns -1 rather
  // than the 0 of a timeout.
  struct Case {
    const char *what;
    SocketDeadline deadline;
  } cases[] = {{"made before the stop", early},
               {"made after the stop", SocketRunDeadlineAfter(20000, 0)},
               {"without a time limit", SocketRunDeadlineAfter(0, 0)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SocketRecvExact(pair[0], &byte, 1, nullptr, &c.deadline), -1);
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(SocketWaitDeadline(pair[0], 0, &c.deadline), -1);
    EXPECT_EQ(SocketDeadlineLeftMs(&c.deadline), 0);
    // Returning within the load margin shows that no wait took place.
    EXPECT_LT(since(start), orvixtest::kLoadMarginMs / 1000.0);
  }
  // Bytes that are there already are taken without a wait.
  SocketDeadline now = SocketRunDeadlineAfter(20000, 0);
  ASSERT_EQ(write(pair[1], "a", 1), 1);
  EXPECT_EQ(SocketRecvExact(pair[0], &byte, 1, nullptr, &now), 1);
  // With a grace, the waits go on until the grace after the stop, and no
  // longer, however late the deadline was made.
  constexpr int kGraceMs = 1500;
  // Made long after the stop, yet its time left is capped by the grace counted from the stop.
  SocketDeadline graced = SocketRunDeadlineAfter(20000, kGraceMs);
  EXPECT_GT(SocketDeadlineLeftMs(&graced), 0);
  EXPECT_LE(SocketDeadlineLeftMs(&graced), kGraceMs);
  ASSERT_EQ(write(pair[1], "b", 1), 1);
  EXPECT_EQ(SocketRecvExact(pair[0], &byte, 1, nullptr, &graced), 1);
  EXPECT_EQ(SocketRecvExact(pair[0], &byte, 1, nullptr, &graced), -1);
  EXPECT_EQ(errno, ECANCELED);
  // stopped was taken just before the raise, so more than 1.3 s since then means the grace, not
  // the stop itself, ended the wait.
  EXPECT_GT(since(stopped), 1.3);
  EXPECT_LT(since(stopped), (kGraceMs + orvixtest::kLoadMarginMs) / 1000.0);
  // Removing the handlers ends the run, so the deadline made after it times out instead of being
  // cancelled.
  RemoveStopSignals();
  SocketDeadline afterTheRun = SocketRunDeadlineAfter(300, 0);
  EXPECT_EQ(SocketWaitDeadline(pair[0], 0, &afterTheRun), 0) << "the deadline, not the old stop";
  EXPECT_EQ(errno, ETIMEDOUT);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
