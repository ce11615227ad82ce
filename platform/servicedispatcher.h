// The service side of the service manager stand-in: how a program that the
// manager started (servicemanager.h) finds its service entry, takes
// controls and reports its status.
#pragma once

#include "platform/servicestatus.h"

using ServiceMainFunction = void (*)(int argc, char **argv);
using ServiceControlHandler = void (*)(int control);

// Runs the service entry on this thread with the service's name (as the
// manager knows it; else name) as argv[0] and its start arguments after it, and gives 0 once the
// entry has returned. kErrorFailedServiceControllerConnect when the process was not started by the
// service manager. The hand-over variables are removed from the environment, so that the server's
// own children never see them.
int ServiceDispatcherRun(const char *name, ServiceMainFunction serviceMain);

// Controls arrive as signals: SIGTERM, SIGINT and SIGQUIT are the stop
// control, handed to the handler on a thread of their own (never inside a
// signal handler). Gives 0, kErrorFailedServiceControllerConnect outside a
// dispatcher run, or errno.
int ServiceRegisterControlHandler(ServiceControlHandler handler);
// Ends the control handling again (the signals get their default actions).
void ServiceUnregisterControlHandler(void);

// Reports the status (the pid and start time are filled in here): 0,
// kErrorFailedServiceControllerConnect outside a dispatcher run, or errno.
int ServiceSetStatus(const ServiceStatus &status);
