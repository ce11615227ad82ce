// Service control manager stand-in. The service table lives in the
// registry stand-in, one key per service as Windows keeps it:
//
//   HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name>
//     Type=16 (own process)  Start=2 (automatic)  ErrorControl=1 (normal)
//     ImagePath  DisplayName  ObjectName (the account, or LocalSystem)
//     Description (when set)
//
// A start runs the program named by ImagePath as a detached process (its
// own session, working directory "/", standard streams on /dev/null, the
// starter's environment), with no arguments: it finds the service through
// the dispatcher (servicedispatcher.h). Its status is kept in a status file
// (servicestatus.h); a stop is the signal SIGTERM. A service with an account
// runs as that user, which needs a start by root (or by that user). Nothing
// here asks for a password: none is needed to become another user, and
// none is ever stored.
//
// Every call gives 0 or an error code: an errno value or a PlatformError.
#pragma once

#include <string>
#include <vector>

#include "platform/servicestatus.h"

struct ServiceConfig {
  std::string displayName;
  std::string imagePath;
  std::string account;  // empty: the manager's own account (LocalSystem)
};

constexpr const char *kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr const char *kLocalSystemAccount = "LocalSystem";

// "SYSTEM\CurrentControlSet\Services\<name>".
std::string ServiceKeyPath(const char *name);

// Makes sure the service table can be reached (creating the registry root).
int ServiceManagerOpen(void);
// kErrorServiceDoesNotExist when no service has that name.
int ServiceOpen(const char *name);
// kErrorServiceExists, kErrorInvalidServiceAccount (no such user), EINVAL
// (a name with "/" or "\", or empty), or what writing the table gave.
int ServiceCreate(const char *name, const ServiceConfig &config);
int ServiceSetDescription(const char *name, const char *description);
// Reads the service's table entry.
int ServiceGetConfig(const char *name, ServiceConfig *config);
// Removes the service's key (with its sub-keys) and status file. EBUSY
// while the service runs.
int ServiceDelete(const char *name);

// Starts the service with the given start arguments (the service entry
// gets the service name, then these). kErrorServiceAlreadyRunning,
// kErrorServiceLogonFailed (unknown account, or no right to become it), or
// why the program could not be run. On success the service is start
// pending; its own reports follow.
int ServiceStart(const char *name, const std::vector<std::string> &args);
// Sends the control (only stop has a signal, and only to the service's own
// process, as ServiceQueryStatus finds it): kErrorServiceNotActive when
// the service is stopped, kErrorServiceCannotAcceptCtrl when it does not
// take the control now. status, when given, gets the status it was sent in.
int ServiceControl(const char *name, int control, ServiceStatus *status);
// The service's status; a service whose process has gone without reporting
// that it stopped, or whose status names a process that does not run the
// service's program, is stopped with kErrorProcessAborted. A status file
// that is not a regular file (or is a link) gives EINVAL (ELOOP).
int ServiceQueryStatus(const char *name, ServiceStatus *status);
