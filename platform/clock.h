// The time source of every "now" that tests may want to fix.
#pragma once

#include <cstdint>

// Seconds since 1970 (UTC).
using TimeSource = int64_t (*)(void);

int64_t ClockNow(void);

// nullptr restores the system clock.
void SetTimeSource(TimeSource source);

// Milliseconds of the monotonic clock, for deadlines; never fixed by tests.
// Safe inside a signal handler.
int64_t MonotonicMillis(void);
