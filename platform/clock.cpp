/*
 * Wall-clock seconds come from a replaceable function held in an atomic, so a test can install or
 * remove it from any thread; monotonic milliseconds always come from the system clock.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<TimeSource> g_source{nullptr};
}

int64_t ClockNow(void) {
  TimeSource source = g_source.load();
  if (source != nullptr) return source();
  return static_cast<int64_t>(time(nullptr));
}

void SetTimeSource(TimeSource source) { g_source.store(source); }

int64_t MonotonicMillis(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // tv_sec 5 and tv_nsec 250000000 give 5 * 1000 + 250 = 5250.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
