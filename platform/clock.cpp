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
