// A service program for the tests of the service manager stand-in and of
// the server's service commands. It reaches its entry through the
// dispatcher and behaves as ORVIX_TEST_SERVICE_MODE says:
//
//   (empty)       start pending, running; stops on the stop control
//   hang-start    reports start pending (wait hint 1 s) and goes no further
//   ignore-stop   running; on the stop control reports stop pending (wait
//                 hint 1 s) and goes no further
//   vanish        reports start pending and ends without another report
//   whoami        reports stopped with its effective uid as its own code
//
// With ORVIX_TEST_SERVICE_RECORD set it writes there, one per line, its
// start arguments (argv[0] first), then "leftover" for every hand-over
// variable still in its environment. A program that hangs ends itself
// after a minute, so that no test leaves it behind for long.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/errortext.h"
#include "platform/servicedispatcher.h"
#include "platform/servicestatus.h"

extern char **environ;

namespace {

std::atomic<bool> g_stopAsked{false};
std::string g_mode;

void Report(int state, uint32_t checkPoint, uint32_t waitHint, int exitCode = 0,
            int serviceExitCode = 0) {
  ServiceStatus status;
  status.state = state;
  status.controlsAccepted = state == kServiceStartPending ? 0 : kServiceAcceptStop;
  status.checkPoint = checkPoint;
  status.waitHintMillis = waitHint;
  status.exitCode = exitCode;
  status.serviceExitCode = serviceExitCode;
  ServiceSetStatus(status);
}

void OnControl(int control) {
  if (control != kServiceControlStop) return;
  if (g_mode == "ignore-stop") {
    Report(kServiceStopPending, 1, 1000);
    return;
  }
  g_stopAsked.store(true);
}

void WaitForStop(void) {
  for (int i = 0; i < 6000 && !g_stopAsked.load(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void Record(int argc, char **argv) {
  const char *path = getenv("ORVIX_TEST_SERVICE_RECORD");
  if (path == nullptr) return;
  FILE *f = fopen(path, "w");
  if (f == nullptr) return;
  for (int i = 0; i < argc; i++) fprintf(f, "%s\n", argv[i]);
  for (char **e = environ; *e != nullptr; e++)
    if (strncmp(*e, "ORVIX_SERVICE_", 14) == 0) fprintf(f, "leftover %s\n", *e);
  fclose(f);
}

void FakeMain(int argc, char **argv) {
  Record(argc, argv);
  if (g_mode == "whoami") {
    Report(kServiceStopped, 0, 0, kErrorServiceSpecificError, static_cast<int>(geteuid()));
    return;
  }
  if (ServiceRegisterControlHandler(OnControl) != 0) return;
  Report(kServiceStartPending, 1, 1000);
  if (g_mode == "vanish") _exit(3);
  if (g_mode == "hang-start") {
    WaitForStop();
    return;
  }
  Report(kServiceRunning, 0, 0);
  WaitForStop();
  if (g_mode == "ignore-stop") return;
  Report(kServiceStopPending, 2, 1000);
  Report(kServiceStopped, 0, 0);
  ServiceUnregisterControlHandler();
}

}  // namespace

int main() {
  const char *mode = getenv("ORVIX_TEST_SERVICE_MODE");
  g_mode = mode != nullptr ? mode : "";
  int r = ServiceDispatcherRun("fake", FakeMain);
  if (r != 0) {
    fprintf(stderr, "fake service: %s\n", SystemErrorMessage(r).c_str());
    return 1;
  }
  return 0;
}
