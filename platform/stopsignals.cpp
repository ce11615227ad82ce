#include "platform/stopsignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT};

std::atomic<StopFunction> g_stop{nullptr};
int g_pipe[2] = {-1, -1};
std::thread *g_watcher = nullptr;
// Wakes a waiter on another thread; never read by the watcher.
int g_wake[2] = {-1, -1};
std::atomic<unsigned> g_stopCount{0};
// The count when the handlers were installed, and the time of the first
// stop since; valid while g_inRun.
std::atomic<unsigned> g_runMark{0};
std::atomic<int64_t> g_firstStopMs{-1};
std::atomic<bool> g_inRun{false};
static_assert(std::atomic<unsigned>::is_always_lock_free, "counted inside a signal handler");
static_assert(std::atomic<int64_t>::is_always_lock_free, "set inside a signal handler");

// Only async-signal-safe work here: a count and one write to each pipe.
void OnStopSignal(int signalNumber) {
  int savedErrno = errno;
  // The time goes first: whoever sees the count move finds it there.
  int64_t none = -1;
  g_firstStopMs.compare_exchange_strong(none, MonotonicMillis());
  g_stopCount.fetch_add(1);
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  ssize_t ignored = write(g_wake[1], &byte, 1);
  ignored = write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = savedErrno;
}

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; i++) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

void WatchStopSignals(int readFd) {
  for (;;) {
    unsigned char byte;
    ssize_t n = read(readFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;  // byte 0 asks the watcher to end
    StopFunction stop = g_stop.load();
    if (stop != nullptr) stop(byte);
  }
}

}  // namespace

int InstallStopSignals(StopFunction stop) {
  g_stop.store(stop);
  if (g_watcher != nullptr) return 0;
  if (pipe2(g_pipe, O_CLOEXEC) != 0) return -1;
  // The handler never blocks: a full pipe already holds a pending stop.
  fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    int err = errno;
    ClosePipe(g_pipe);
    errno = err;
    return -1;
  }
  try {
    g_watcher = new std::thread(WatchStopSignals, g_pipe[0]);
  } catch (...) {
    ClosePipe(g_pipe);
    ClosePipe(g_wake);
    errno = EAGAIN;
    return -1;
  }
  // Taken before the handlers go in, so that no stop of the run is missed.
  g_firstStopMs.store(-1);
  g_runMark.store(g_stopCount.load());
  g_inRun.store(true);
  struct sigaction sa;
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Restart interrupted calls: the stop reaches a blocked accept through
  // the stop function, not through EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) {
    if (sigaction(sig, &sa, nullptr) != 0) {
      int err = errno;
      RemoveStopSignals();
      errno = err;
      return -1;
    }
  }
  return 0;
}

void RemoveStopSignals(void) {
  struct sigaction sa;
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
  g_inRun.store(false);
  if (g_watcher != nullptr) {
    unsigned char end = 0;
    // The pipe is non-blocking; on a full pipe, wait for room.
    while (write(g_pipe[1], &end, 1) != 1 && (errno == EINTR || errno == EAGAIN)) usleep(1000);
    g_watcher->join();
    delete g_watcher;
    g_watcher = nullptr;
    ClosePipe(g_pipe);
    ClosePipe(g_wake);
  }
  g_stop.store(nullptr);
}

unsigned StopSignalCount(void) { return g_stopCount.load(); }

unsigned StopSignalRunMark(void) { return g_inRun.load() ? g_runMark.load() : g_stopCount.load(); }

int64_t StopSignalRunStopMillis(void) { return g_inRun.load() ? g_firstStopMs.load() : -1; }

int StopSignalWakeDescriptor(void) { return g_wake[0]; }

void DrainStopSignalWake(void) {
  unsigned char bytes[64];
  if (g_wake[0] < 0) return;
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {}
}
