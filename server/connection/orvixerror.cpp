// The connection layer's error reporter and descriptor trace.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/messagebox.h"
#include "server/connection/connection.h"
#include "server/connection/connection_state.h"
#include "server/log/ringlog.h"

// A null name is stored as empty, which sends later reports to a message box again.
void SetOrvixAppName(const char *name) { g_connection.appName = name != nullptr ? name : ""; }

// errno is saved and restored, so a caller that reads errno after the report still sees the value
// from its failing call. Text beyond 1023 characters is cut.
void ReportOrvixError(const char *format, ...) {
  int savedErrno = errno;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  AppendLogSlot(0, text);
  if (!g_connection.appName.empty()) {
    printf("%s: %s\n", g_connection.appName.c_str(), text);
    fflush(stdout);
  } else {
    ShowMessageBox("Orvix Error", text);
  }
  errno = savedErrno;
}

// Only acts when ORVIXTRACEFILES is set; an empty value opens ".". open returns the lowest free
// descriptor, so the reported number shows how many descriptors are in use. The descriptor is
// closed at once.
void DbgTraceFiles(int socket) {
  const char *value = getenv("ORVIXTRACEFILES");
  if (value == nullptr) return;
  const char *path = *value != '\0' ? value : ".";
  char first[64];
  // Without blocking: the name may be anything, a FIFO included.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    snprintf(first, sizeof first, "DbgTraceFiles: next fd=%d", fd);
    close(fd);
  } else {
    snprintf(first, sizeof first, "DbgTraceFiles: cannot open file: %d", errno);
  }
  if (socket >= 0)
    ReportOrvixError("%s, sock=%d\n", first, socket);
  else
    ReportOrvixError("%s\n", first);
}
