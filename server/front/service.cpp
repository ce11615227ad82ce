/*
 * Runs the process as an installed service and reports to the service manager and the event log.
 * ServiceMain registers ServiceCtrlHandler, reports start pending, runs ServerMain, and finally
 * reports stopped with an exit code taken from the last kept error or from ServerMain's result.
 * Status reports and the control handler share currentStatus and the check-point counter under
 * statusMutex, because controls arrive on another thread. Each event report keeps errno in
 * keptError, which is how a failure's code reaches the final stopped status. In console mode
 * status reports do nothing and events go to standard error.
 */
#include "server/front/service.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/errortext.h"
#include "platform/eventlog.h"
#include "platform/servicedispatcher.h"
#include "platform/servicestatus.h"
#include "server/front/servermain.h"

ServiceShellValues g_service;

namespace {

constexpr int kStartWaitHintMillis = 3000;
constexpr size_t kEventTextMax = 512;

bool consoleMode = false;
// Written by every event report on whichever thread makes it, and read by ServiceMain for the exit
// code.
std::atomic<int> keptError{0};

// The control handler reports from its own thread while the run routine
// reports from the request thread.
std::mutex statusMutex;
ServiceStatus currentStatus;
// Starts at 1 and only rises, so each pending report carries a new check point, which waiters
// count as progress.
uint32_t nextCheckPoint = 1;
// Once stopped, a late control must not make the status pending again.
bool stoppedReported = false;

}  // namespace

void SetConsoleMode(bool console) { consoleMode = console; }

int GetKeptError(void) { return keptError.load(); }

// Empty text is treated like over-long text, so the second event text never ends in a bare " - ".
std::string EventErrorText(int code) {
  std::string text = SystemErrorMessage(code);
  if (text.empty() || text.size() > kEventTextMax) return "[error message too long]";
  return text;
}

int ReportServiceStatus(int state, int exitCode, int waitHintMillis, int serviceExitCode) {
  if (consoleMode) return 1;
  int result;
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    // After a stopped report, every later report returns 1 without calling the manager.
    if (stoppedReported) return 1;
    stoppedReported = state == kServiceStopped;
    currentStatus.state = state;
    currentStatus.exitCode = exitCode;
    currentStatus.serviceExitCode = serviceExitCode;
    currentStatus.waitHintMillis = static_cast<uint32_t>(waitHintMillis);
    currentStatus.controlsAccepted = state == kServiceStartPending ? 0 : kServiceAcceptStop;
    if (state == kServiceRunning || state == kServiceStopped)
      currentStatus.checkPoint = 0;
    else
      currentStatus.checkPoint = nextCheckPoint++;
    // errno is cleared so that a failure's code comes only from result, which is copied into errno
    // below for the event to pick up.
    errno = 0;
    result = ServiceSetStatus(currentStatus);
  }
  if (result == 0) return 1;
  errno = result;
  // Sent after the lock is released. The "!" makes it an error that keeps result as its code, so
  // that code also becomes the exit code ServiceMain reports.
  ReportServiceEvent("!SetServiceStatus(%d,%d,%d)", state, exitCode, waitHintMillis);
  return 0;
}

void ReportServiceEvent(const char *format, ...) {
  // Captured before any call in here can change errno.
  int kept = errno;
  // "=" zeroes the kept error. The stopped message at the end of ServerMain uses it, so a clean
  // run ends with exit code 0.
  if (*format == '=') {
    format++;
    kept = 0;
  }
  keptError.store(kept);
  EventLogType type = kEventInformation;
  if (*format == '!') type = kEventError;
  if (*format == '?') type = kEventWarning;
  // Only one prefix character after an optional "=" is stripped, and "-" keeps the information
  // type.
  if (*format == '!' || *format == '?' || *format == '-') format++;
  char message[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts messages longer than 1023 characters.
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  errno = 0;
  std::string second;
  // Information events never carry the error text, even when errno was set.
  if (kept != 0 && type != kEventInformation)
    second = "GetLastError() returned " + std::to_string(kept) + " - " + EventErrorText(kept);
  if (consoleMode) {
    fprintf(stderr, "%s\n", message);
    if (!second.empty()) fprintf(stderr, "%s\n", second.c_str());
    return;
  }
  // When there is no second text, only the first string is passed.
  const char *strings[] = {message, second.c_str()};
  EventLogWriteStrings(type, strings, second.empty() ? 1 : 2);
}

void ServiceCtrlHandler(int control) {
  // Stop pending is reported before StopServer so the manager sees the longer hint while the
  // current request completes.
  if (control == kServiceControlStop) {
    ReportServiceStatus(kServiceStopPending, 0, kStopWaitHintMillis);
    StopServer();
    return;
  }
  // Any other control re-sends a copy of the current status. A re-sent pending state gets the next
  // check point, because the report numbers every pending state afresh.
  ServiceStatus current;
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    current = currentStatus;
  }
  ReportServiceStatus(current.state, current.exitCode, static_cast<int>(current.waitHintMillis),
                      current.serviceExitCode);
}

void ServiceMain(int argc, char **argv) {
  // An empty or missing name leaves g_service.serviceName as it was before the dispatcher called
  // in.
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') g_service.serviceName = argv[0];
  g_server.serviceName = g_service.serviceName;
  EventLogOpen(g_service.serviceName.c_str(), 1);
  int r = ServiceRegisterControlHandler(ServiceCtrlHandler);
  if (r != 0) {
    errno = r;
    ReportServiceEvent("!Could not register service-control handler");
    return;
  }
  int result = 0;
  // ServerMain runs only when the first pending report succeeds; otherwise result stays 0.
  if (ReportServiceStatus(kServiceStartPending, 0, kStartWaitHintMillis))
    result = ServerMain(argc, argv);
  // A run that failed without an error code of its own must not look like
  // a clean stop: its result goes as the service's own exit code.
  int exitCode = keptError.load();
  // For example, if ServerMain gives 2 with keptError 0, the report is kErrorServiceSpecificError
  // with service code 2. A nonzero kept error is reported as it is, still with result as the
  // service code.
  if (exitCode == 0 && result != 0) exitCode = kErrorServiceSpecificError;
  ReportServiceStatus(kServiceStopped, exitCode, 0, result);
  ServiceUnregisterControlHandler();
}
