// The service shell's process-wide values, its status reporting, the event
// reporter and the service entry. In a console run status reports do
// nothing and events are printed.
#pragma once

#include <string>

#include "platform/servicestatus.h"

constexpr const char *kDefaultDisplayName = "Quorv Server";
constexpr const char *kDefaultDescription = "Quorvane server";
// The key under the Ostrel services key that holds this product's services.
constexpr const char *kProductKeyName = "OrvixAuthServer";
// The wait hint of a stop in progress: the request being served completes
// and the shutdown sequence runs before the service is stopped.
constexpr int kStopWaitHintMillis = 30000;

struct ServiceShellValues {
  std::string serviceName;  // the program file's name, -name, or the manager's
  std::string displayName = kDefaultDisplayName;
  std::string description = kDefaultDescription;
  bool descriptionGiven = false;  // -desc
  std::string account;            // -user; empty: LOCAL SYSTEM
};

extern ServiceShellValues g_service;

void SetConsoleMode(bool console);

// Reports the service's status to the service manager: 1 on success
// (always in a console run). Stop is accepted in every state but start
// pending; the check point is 0 for running and stopped and otherwise
// rises by one with every report. serviceExitCode goes with the exit code
// kErrorServiceSpecificError. A failure is reported as an error event.
int ReportServiceStatus(int state, int exitCode, int waitHintMillis, int serviceExitCode = 0);

// An event: a leading "!" is an error, "?" a warning, "-" information (the
// character is dropped); a leading "=" first clears the kept error. The
// kept error is errno at the call; for errors and warnings it is told in a
// second text.
void ReportServiceEvent(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The error code kept at the last event report (0 after an "=" event).
int GetKeptError(void);

// The service entry, run by the dispatcher: argv[0] is the service name,
// then the start arguments, which ServerMain reads.
void ServiceMain(int argc, char **argv);
// The stop control reports stop pending and stops the server; any other
// control reports the current status again.
void ServiceCtrlHandler(int control);

// The system's message for the code, as the event reporter's second text
// shows it: without a final line break; "[error message too long]" when
// there is none or it is longer than 512 characters.
std::string EventErrorText(int code);
