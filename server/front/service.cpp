#include "server/front/service.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/eventlog.h"
#include "server/front/servermain.h"

namespace {
bool consoleMode = false;
int keptError = 0;
}  // namespace

void SetConsoleMode(bool console) { consoleMode = console; }

bool IsConsoleMode(void) { return consoleMode; }

int ReportServiceStatus(int state, int exitCode, int waitHintMillis) {
  (void)state;
  (void)exitCode;
  (void)waitHintMillis;
  // The service control side is not part of a console run.
  return 1;
}

void ReportServiceEvent(const char *format, ...) {
  keptError = errno;
  if (*format == '=') {
    format++;
    keptError = 0;
  }
  EventLogType type = kEventInformation;
  if (*format == '!') type = kEventError;
  if (*format == '?') type = kEventWarning;
  if (*format == '!' || *format == '?' || *format == '-') format++;
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char second[600] = "";
  if (keptError != 0 && type != kEventInformation)
    snprintf(second, sizeof second, "GetLastError() returned %d - %s", keptError,
             strerror(keptError));
  errno = 0;
  if (consoleMode) {
    fprintf(stderr, "%s\n", message);
    if (second[0] != '\0') fprintf(stderr, "%s\n", second);
    return;
  }
  EventLogWrite(type, message);
  if (second[0] != '\0') EventLogWrite(type, second);
}
