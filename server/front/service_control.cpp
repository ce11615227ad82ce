/*
 * Carries out the -start, -stop and -check commands on an installed service through the platform
 * service manager, printing progress and the outcome on the console. ControlServiceCommand opens
 * the service and sends the start or stop. It then polls with WaitWhileServicePending until the
 * pending state ends, stalls or cannot be read, and turns that ending into a message built by
 * ServiceErrorText or ServiceExitText. The wait judges progress by the service's moving check
 * point against its own wait hint, capped at five minutes overall.
 */
#include "server/front/service_control.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/errortext.h"
#include "platform/servicemanager.h"
#include "server/front/service.h"

namespace {

// A message whose formatted text needs this many characters or more is dropped, not cut.
constexpr size_t kErrorTextBuffer = 256;
// However a service keeps moving its check point, a wait ends after this.
constexpr auto kLongestWait = std::chrono::minutes(5);
// A wait hint below this still gets one look after a second.
constexpr uint32_t kShortestStall = 1000;

void WaitOneSecond(void) { std::this_thread::sleep_for(std::chrono::seconds(1)); }

}  // namespace

std::string ServiceErrorText(int code) {
  std::string message = SystemErrorMessage(code);
  char text[kErrorTextBuffer];
  int n = snprintf(text, sizeof text, "%s (0x%x)", message.c_str(), static_cast<unsigned>(code));
  // A negative n or truncated output gives an empty string instead of a partial message.
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return std::string();
  return text;
}

std::string ServiceExitText(const ServiceStatus &status) {
  std::string text = ServiceErrorText(status.exitCode);
  // The service's own code is added only for the specific-error exit code; with a service code of
  // 2, the text ends in ", exit code 2".
  if (status.exitCode == kErrorServiceSpecificError)
    text += ", exit code " + std::to_string(status.serviceExitCode);
  return text;
}

ServiceWaitEnd WaitWhileServicePending(const char *name, int pendingState, ServiceStatus *status) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point begin = Clock::now();
  // Progress is a check point that moved since the last look; the service
  // announced with its wait hint how long the next move may take.
  ServiceStatus before;
  // If this first query fails, the wait starts from check point 0, so any nonzero check point read
  // later counts as progress.
  uint32_t checkPoint = ServiceQueryStatus(name, &before) == 0 ? before.checkPoint : 0;
  // Measured from the call, so the first one-second sleep already counts against the first stall
  // allowance.
  Clock::time_point progressAt = begin;
  WaitOneSecond();
  int r = ServiceQueryStatus(name, status);
  // A query failure or any non-pending state ends the loop, and the caller checks whether that
  // state is the goal.
  while (r == 0 && status->state == pendingState) {
    Clock::time_point now = Clock::now();
    if (status->checkPoint != checkPoint) {
      checkPoint = status->checkPoint;
      progressAt = now;
    }
    // Hints are floored at one second because the loop looks only once a second. For example, a
    // 3000 ms hint allows three seconds without a check-point move, and a 200 ms hint still allows
    // 1000 ms.
    uint32_t stall =
        status->waitHintMillis > kShortestStall ? status->waitHintMillis : kShortestStall;
    // Tested before the next sleep, so a stalled service is given up on at the first look past its
    // hint; kLongestWait also bounds a service that keeps moving.
    if (now - progressAt > std::chrono::milliseconds(stall) || now - begin > kLongestWait)
      return kServiceWaitTimedOut;
    printf(".");
    fflush(stdout);
    WaitOneSecond();
    r = ServiceQueryStatus(name, status);
  }
  if (r != 0) {
    // The query's error is kept in status so the caller can print it.
    status->exitCode = r;
    return kServiceWaitQueryFailed;
  }
  return kServiceWaitLeftPending;
}

bool OpenServiceForCommand(const char *name) {
  int r = ServiceManagerOpen();
  if (r != 0) {
    printf("OpenSCManager failed - %s\n", ServiceErrorText(r).c_str());
    return false;
  }
  r = ServiceOpen(name);
  if (r != 0) {
    printf("OpenService failed - %s\n", ServiceErrorText(r).c_str());
    return false;
  }
  return true;
}

int ControlServiceCommand(bool start, bool check) {
  const char *name = g_service.serviceName.c_str();
  const char *display = g_service.displayName.c_str();
  const char *verb = start ? "start" : "stop";
  if (!OpenServiceForCommand(name)) return 1;
  ServiceStatus status;
  int r;
  if (start) {
    std::vector<std::string> args;
    // Only -check sends an argument; a plain start sends none.
    if (check) args.push_back("::startcheck::");
    r = ServiceStart(name, args);
  } else {
    // Only the stop fills status here, and the wait overwrites it anyway.
    r = ServiceControl(name, kServiceControlStop, &status);
  }
  if (r != 0) {
    printf("%s failed to %s - %s.\n", display, verb, ServiceErrorText(r).c_str());
    return 1;
  }
  printf("%s %s.", start ? "Starting" : "Stopping", display);
  fflush(stdout);
  ServiceWaitEnd end =
      WaitWhileServicePending(name, start ? kServiceStartPending : kServiceStopPending, &status);
  int goal = start ? kServiceRunning : kServiceStopped;
  // Leaving pending for any other state, such as a start that ends stopped, is a failure and is
  // explained with the service's exit text.
  if (end == kServiceWaitLeftPending && status.state == goal) {
    printf("\n%s %s.\n", display, start ? "started" : "stopped");
    return 0;
  }
  // The service's own exit code tells why, not this process's last error.
  std::string why = end == kServiceWaitTimedOut      ? ServiceErrorText(kErrorServiceRequestTimeout)
                    : end == kServiceWaitQueryFailed ? ServiceErrorText(status.exitCode)
                                                     : ServiceExitText(status);
  printf("\n%s failed to %s - %s.\n", display, verb, why.c_str());
  return 1;
}
