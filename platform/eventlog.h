// Event log stand-in: syslog under the given name, and standard error too
// in console mode. Tests can send every line to a file instead.
#pragma once

enum EventLogType {
  kEventError,
  kEventWarning,
  kEventInformation,
};

// console != 0 also writes each event to standard error.
void EventLogOpen(const char *name, int console);
// One line per event: "<name>: <text>" on standard error; in the test file
// "<error|warning|information> <name>: <text>".
void EventLogWrite(EventLogType type, const char *text);
void EventLogClose(void);

// Tests: append events to this file instead of syslog and standard error;
// nullptr goes back to syslog.
void EventLogRedirectToFile(const char *path);
