/*
 * Takes over what the service manager placed in the environment. ServiceDispatcherRun must run
 * first: it claims the status descriptor into g_statusFd and turns the name and argument variables
 * into argv before calling the entry on this thread. ServiceRegisterControlHandler and
 * ServiceSetStatus fail until that has happened. The handler is shared with the stop-signal
 * callback through an atomic, so it can be swapped while signals are arriving.
 */
#include "platform/servicedispatcher.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errortext.h"
#include "platform/stopsignals.h"

namespace {

int g_statusFd = -1;
std::atomic<ServiceControlHandler> g_handler{nullptr};

// The descriptor the manager handed over, or -1.
int HandedOverStatusFd(void) {
  const char *text = getenv(kServiceStatusFdVariable);
  if (text == nullptr || text[0] == '\0') return -1;
  char *end = nullptr;
  long fd = strtol(text, &end, 10);
  // A trailing non-digit such as "7x" is refused, as are 0 to 2 (the started program has those on
  // /dev/null) and anything above 1 << 20; the descriptor must also be an open regular file.
  if (*end != '\0' || fd < 3 || fd > 1 << 20) return -1;
  struct stat st;
  if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int>(fd);
}

std::string TakeVariable(const std::string &name) {
  const char *value = getenv(name.c_str());
  std::string text = value != nullptr ? value : "";
  unsetenv(name.c_str());
  return text;
}

void OnStopSignal(int) {
  ServiceControlHandler handler = g_handler.load();
  if (handler != nullptr) handler(kServiceControlStop);
}

}  // namespace

int ServiceDispatcherRun(const char *name, ServiceMainFunction serviceMain) {
  int fd = HandedOverStatusFd();
  if (fd < 0) return kErrorFailedServiceControllerConnect;
  // Close-on-exec keeps the status file out of any program the service itself runs.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_statusFd = fd;
  unsetenv(kServiceStatusFdVariable);
  std::vector<std::string> args = {TakeVariable(kServiceNameVariable)};
  if (args[0].empty() && name != nullptr) args[0] = name;
  // A missing or non-numeric count reads as 0, leaving only the name; with count 3, argv becomes
  // the name and then variables 1 to 3, and at most 1000 arguments are taken.
  long count = strtol(TakeVariable(kServiceArgCountVariable).c_str(), nullptr, 10);
  for (long i = 1; i <= count && i <= 1000; i++)
    args.push_back(TakeVariable(kServiceArgVariablePrefix + std::to_string(i)));
  std::vector<char *> argv;
  // The argv pointers point into args, which lives until serviceMain has returned.
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  serviceMain(static_cast<int>(args.size()), argv.data());
  return 0;
}

int ServiceRegisterControlHandler(ServiceControlHandler handler) {
  if (g_statusFd < 0) return kErrorFailedServiceControllerConnect;
  g_handler.store(handler);
  if (InstallStopSignals(OnStopSignal) != 0) return errno;
  return 0;
}

void ServiceUnregisterControlHandler(void) {
  RemoveStopSignals();
  g_handler.store(nullptr);
}

int ServiceSetStatus(const ServiceStatus &status) {
  if (g_statusFd < 0) return kErrorFailedServiceControllerConnect;
  ServiceStatus report = status;
  // The pid and start time together name the reporting process, so a reader can tell it from a
  // later process that reuses the pid.
  report.pid = static_cast<int>(getpid());
  report.startTime = ProcessStartTime(report.pid);
  return WriteServiceStatusFile(g_statusFd, report);
}
