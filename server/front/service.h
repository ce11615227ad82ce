// Service status and event reporting as the run routine sees them. In a
// console run status reports do nothing and events are printed.
#pragma once

enum ServiceState {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
};

void SetConsoleMode(bool console);
bool IsConsoleMode(void);

// 1 on success (always in a console run).
int ReportServiceStatus(int state, int exitCode, int waitHintMillis);

// An event: a leading "!" is an error, "?" a warning, "-" information (the
// character is dropped); a leading "=" also clears the kept error.
void ReportServiceEvent(const char *format, ...) __attribute__((format(printf, 1, 2)));
