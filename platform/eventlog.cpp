/*
 * Sends event lines to one of two places: a test file when one is set (by redirect or by the
 * environment), or else syslog plus optional standard error. The name, the console flag and the
 * open handles are process-wide state, so the name and the console flag apply only to writes made
 * after EventLogOpen.
 */
#include "platform/eventlog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <syslog.h>

namespace {

// Plain storage: nothing may run when a library holding this is loaded.
char g_name[256] = "orvix";
bool g_console = false;
bool g_syslogOpen = false;
FILE *g_file = nullptr;

const char *TypeWord(EventLogType type) {
  switch (type) {
    case kEventError: return "error";
    case kEventWarning: return "warning";
    case kEventInformation: return "information";
  }
  return "information";
}

int SyslogPriority(EventLogType type) {
  switch (type) {
    case kEventError: return LOG_ERR;
    case kEventWarning: return LOG_WARNING;
    case kEventInformation: return LOG_INFO;
  }
  return LOG_INFO;
}

}  // namespace

void EventLogOpen(const char *name, int console) {
  EventLogClose();
  // An empty or NULL name falls back to "orvix"; at most 255 characters are kept.
  snprintf(g_name, sizeof g_name, "%s", name != nullptr && name[0] != '\0' ? name : "orvix");
  g_console = console != 0;
  const char *file = getenv("ORVIX_EVENTLOG_FILE");
  // A file already set by EventLogRedirectToFile wins over the environment; "ae" appends and marks
  // the stream close-on-exec, so children started later do not inherit it.
  if (g_file == nullptr && file != nullptr && file[0] != '\0') g_file = fopen(file, "ae");
  if (g_file == nullptr) {
    // openlog keeps the pointer, so it must stay valid until closelog.
    openlog(g_name, LOG_PID, LOG_DAEMON);
    g_syslogOpen = true;
  }
}

void EventLogWrite(EventLogType type, const char *text) {
  if (text == nullptr) text = "";
  // A test file takes every event alone: neither syslog nor standard error sees it.
  if (g_file != nullptr) {
    fprintf(g_file, "%s %s: %s\n", TypeWord(type), g_name, text);
    fflush(g_file);
    return;
  }
  syslog(SyslogPriority(type), "%s", text);
  if (g_console) {
    fprintf(stderr, "%s: %s\n", g_name, text);
    fflush(stderr);
  }
}

void EventLogWriteStrings(EventLogType type, const char *const *strings, int count) {
  std::string text;
  // A NULL entry counts as empty but still adds its separator: {"a", NULL, "b"} gives "a  b"; a
  // count of 0 or less writes an empty event.
  for (int i = 0; i < count; i++) {
    if (i > 0) text += ' ';
    text += strings[i] != nullptr ? strings[i] : "";
  }
  EventLogWrite(type, text.c_str());
}

void EventLogClose(void) {
  // Only syslog is closed here; a test file stays open until EventLogRedirectToFile replaces it.
  if (g_syslogOpen) {
    closelog();
    g_syslogOpen = false;
  }
}

void EventLogRedirectToFile(const char *path) {
  if (g_file != nullptr) {
    fclose(g_file);
    g_file = nullptr;
  }
  if (path != nullptr) g_file = fopen(path, "ae");
}
