// The status of an installed service, as the service manager stand-in
// keeps it: one text file per service,
//
//   <registry root>/ServiceStatus/<service name in lower case>.status
//
// with one "key=value" line per field, in this order:
//
//   state=4            1 stopped, 2 start pending, 3 stop pending, 4 running
//   controls=1         controls accepted: 1 stop
//   exitcode=0         the service's exit code (errno or PlatformError)
//   serviceexitcode=0  its own code, when exitcode is kErrorServiceSpecificError
//   checkpoint=0       rises while an operation is pending
//   waithint=3000      ms until the next report with a higher check point
//   pid=1234           the process that made the report
//   starttime=5678     its start time (clock ticks after boot), which tells
//                      a pid taken again by a new process from the old one
//
// The manager writes the first report of a start; the service process
// writes every later one through a descriptor it inherited. Writers hold an
// exclusive lock on the file, readers a shared one.
#pragma once

#include <cstdint>
#include <string>

enum ServiceState {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
};

enum ServiceControlCode {
  kServiceControlStop = 1,
  kServiceControlInterrogate = 4,
};

// Bits of ServiceStatus::controlsAccepted.
constexpr uint32_t kServiceAcceptStop = 1;

struct ServiceStatus {
  int state = kServiceStopped;
  uint32_t controlsAccepted = 0;
  int exitCode = 0;
  int serviceExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHintMillis = 0;
  int pid = 0;
  uint64_t startTime = 0;
};

// How the manager hands a started service its status file, name and start
// arguments: environment variables that the dispatcher reads and removes.
constexpr const char *kServiceStatusFdVariable = "ORVIX_SERVICE_STATUS_FD";
constexpr const char *kServiceNameVariable = "ORVIX_SERVICE_NAME";
constexpr const char *kServiceArgCountVariable = "ORVIX_SERVICE_ARGC";
constexpr const char *kServiceArgVariablePrefix = "ORVIX_SERVICE_ARG";  // 1, 2, ...

std::string FormatServiceStatus(const ServiceStatus &status);
// Unknown lines are skipped and missing fields keep their defaults. False
// when a field holds no number.
bool ParseServiceStatus(const std::string &text, ServiceStatus *status);

std::string ServiceStatusFolder(void);
// "" when the name could not be a service's.
std::string ServiceStatusPath(const char *serviceName);

// Whole-file read and replace on an open descriptor. The Locked forms
// leave locking to the caller; the others take the lock themselves. Each
// gives 0 or an errno value.
int ReadServiceStatusLocked(int fd, ServiceStatus *status);
int WriteServiceStatusLocked(int fd, const ServiceStatus &status);
int ReadServiceStatusFile(int fd, ServiceStatus *status);
int WriteServiceStatusFile(int fd, const ServiceStatus &status);

// The start time of a live process, 0 when there is none (an ended process
// not yet waited for counts as none).
uint64_t ProcessStartTime(int pid);
// True while the process that made the report is still the one with its pid.
bool ServiceProcessAlive(const ServiceStatus &status);

enum ProcessProgram {
  kProcessRunsOther = 0,
  kProcessRunsProgram = 1,
  kProcessProgramUnknown = -1,  // its executable cannot be seen: another user's process
};
// Whether the process runs the program at programPath: its executable is
// that file, or was that file before it was replaced. A relative path is
// taken from "/", where a started service runs.
ProcessProgram ProcessRunsProgram(int pid, const char *programPath);
