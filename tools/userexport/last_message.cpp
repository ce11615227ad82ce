/*
 * Formats a message into static buffers and hands it to SetLastLogMessage without printing
 * anything.
 */
#include "tools/userexport/last_message.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "common/logline.h"

void SetLastMessage(int withLastError, const char *format, ...) {
  // errno is captured before vsnprintf runs, because the formatting calls may change it.
  int lastError = errno;
  // Both buffers are static, so every call overwrites what the previous call formatted.
  static char text[kLogLineMax + 1];
  static char message[kLogLineMax + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Cut at the buffer, as the log line cuts its last message.
  int written = withLastError ? snprintf(message, sizeof message, "%s : %d", text, lastError)
                              : snprintf(message, sizeof message, "%s", text);
  // If snprintf reports an encoding error, an empty message is stored instead.
  SetLastLogMessage(written >= 0 ? message : "");
}

void ClearLastMessage(void) { SetLastLogMessage(""); }
