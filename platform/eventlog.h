// Event log stand-in: syslog under the given name, and standard error too
// in console mode. Tests can send every line to a file instead: by
// EventLogRedirectToFile, or (for a process they start) by naming the file
// in the environment variable ORVIX_EVENTLOG_FILE.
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
// One event with several strings: written as one line, the strings
// separated by a blank.
void EventLogWriteStrings(EventLogType type, const char *const *strings, int count);
void EventLogClose(void);

// Tests: append events to this file instead of syslog and standard error;
// nullptr goes back to syslog.
void EventLogRedirectToFile(const char *path);
