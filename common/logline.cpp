#include "common/logline.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

char g_lastMessage[kLogLineMax + 1];
LogSlotWriter g_slotWriter = nullptr;
FILE *g_logStream = nullptr;

// line holds kLogLineMax + 1 bytes.
__attribute__((format(printf, 2, 0))) void FormatLogLine(char *line, const char *format,
                                                         va_list args) {
  line[0] = '\0';
  if (format != nullptr) vsnprintf(line, kLogLineMax + 1, format, args);
}

}  // namespace

int WriteLogMessage(int withLastError, const char *format, ...) {
  // Taken first: formatting and the ring-log hook may change errno.
  int lastError = errno;

  char line[kLogLineMax + 1];
  va_list args;
  va_start(args, format);
  FormatLogLine(line, format, args);
  va_end(args);

  // A writer that logs its own failure must not come back in here.
  static bool inSlotWriter = false;
  if (g_slotWriter != nullptr && !inSlotWriter) {
    inSlotWriter = true;
    g_slotWriter(line);
    inSlotWriter = false;
  }

  if (withLastError) {
    // The number is appended after the cut, so a full line keeps it out.
    size_t used = strlen(line);
    memcpy(g_lastMessage, line, used);
    snprintf(g_lastMessage + used, sizeof g_lastMessage - used, " : %d", lastError);
  } else {
    memcpy(g_lastMessage, line, strlen(line) + 1);
  }

  FILE *out = g_logStream != nullptr ? g_logStream : stderr;
  int written = fprintf(out, "%s\n", g_lastMessage);
  errno = lastError;
  return written;
}

void SetLogSlotWriter(LogSlotWriter writer) { g_slotWriter = writer; }

void SetLogStream(FILE *stream) { g_logStream = stream; }

const char *GetLastLogMessage(void) { return g_lastMessage; }

void SetLastLogMessage(const char *text) {
  if (text == nullptr) {
    g_lastMessage[0] = '\0';
    return;
  }
  size_t n = strnlen(text, kLogLineMax);
  memcpy(g_lastMessage, text, n);
  g_lastMessage[n] = '\0';
}
