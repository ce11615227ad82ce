// Starting and stopping the installed service from the command line, and
// the wait for a pending start or stop that both these and the removal use.
#pragma once

#include <string>

#include "platform/servicestatus.h"

// The text after "failed - ": the system's message for the code without its
// line break, then " (0x<code>)"; "" when the message does not fit 256
// characters.
std::string ServiceErrorText(int code);

// How the service ended a start or stop that did not reach its state: its
// exit code as ServiceErrorText gives it, with its own code when it gave one.
std::string ServiceExitText(const ServiceStatus &status);

// Opens the service manager and then the named service, saying on the
// console which of the two failed: false when either did.
bool OpenServiceForCommand(const char *name);

enum ServiceWaitEnd {
  kServiceWaitLeftPending,  // the state is no longer the pending one
  kServiceWaitTimedOut,     // still pending: the check point stood still
                            // longer than the wait hint, or for too long
  kServiceWaitQueryFailed,  // the status could not be read (error in status.exitCode)
};

// Waits one second, then, while the service is in the pending state,
// prints "." and waits one second more. status gets the last status read.
ServiceWaitEnd WaitWhileServicePending(const char *name, int pendingState, ServiceStatus *status);

// -start, -stop and -check: starts the service (check: with the one start
// argument "::startcheck::") or stops it, and waits for the outcome. Gives
// the process's exit status: 0 when the service reached the state, else 1.
int ControlServiceCommand(bool start, bool check);
