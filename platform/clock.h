// The time source of every "now" that tests may want to fix.
#pragma once

#include <cstdint>

// Seconds since 1970 (UTC).
using TimeSource = int64_t (*)(void);

int64_t ClockNow(void);

// nullptr restores the system clock.
void SetTimeSource(TimeSource source);
