// What the forms-engine jobs need from the server's settings, handed over
// once at start-up by the front (this area reads no global settings).
// The request thread alone reads them afterwards.
#pragma once

#include <string>

#include "server/log/ini_defaults.h"

struct FormsOptions {
  std::string homeDir;              // empty, or ends in "/"
  std::string formsEngineLocation;  // empty: no forms engine, jobs not set up
  int listenerPort = 0;
  std::string gridDataDir;  // "<home>griddata/"
  int keepGridHistory = 0;
  int combinedLogs = 0;  // bit mask of jobs, see FormsJobBit
  int detailedDebugging = 0;
  std::string administrator;  // the administrator's e-mail address
  // Seconds a job may run before it is ended and counted as failed.
  int engineTimeoutSeconds = kDefaultEngineTimeoutSeconds;
  // Entries cleared at most per clearing of completed entries (below 1:
  // the default).
  int clearCompletedMax = kDefaultClearCompletedMax;
};

void SetFormsOptions(const FormsOptions &options);
const FormsOptions &GetFormsOptions(void);

// Whether a forms-engine location is set (mail and forms jobs run).
bool IsFormsEngineSet(void);

// Logs once, at start-up, that mail is off when no location is set.
void ReportFormsEngineSetting(void);
