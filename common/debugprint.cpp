// Kept in its own object so that a program with its own DebugPrint does not
// clash with this one when linking the static library.
#include <cerrno>
#include <cstdarg>

#include "common/logline.h"

int DebugPrint(int withLastError, const char *format, ...) {
  int lastError = errno;
  char line[kLogLineMax + 1];
  va_list args;
  va_start(args, format);
  FormatLogLine(line, format, args);
  va_end(args);
  (void)withLastError;
  errno = lastError;
  return 0;
}
