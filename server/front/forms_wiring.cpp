/*
 * Copies run values from g_server and settings from g_settings into one FormsOptions, installs it
 * with SetFormsOptions, then reports the forms-engine setting. The settings step calls it after
 * the ini file is read.
 */
#include "server/front/forms_wiring.h"

#include <string>

#include "server/forms/forms_options.h"
#include "server/front/servermain.h"
#include "server/front/settings.h"

void WireFormsOptions(void) {
  FormsOptions options;
  options.homeDir = g_server.homeDir;
  options.formsEngineLocation = g_server.formsEngineLocation;
  options.listenerPort = g_server.listenerPort;
  options.gridDataDir = g_server.gridDataDir;
  options.keepGridHistory = g_settings.keepGridHistory;
  options.combinedLogs = g_settings.combinedLogs;
  options.detailedDebugging = g_settings.detailedDebugging;
  options.administrator = g_settings.administrator;
  options.engineTimeoutSeconds = g_settings.formsEngineTimeoutSeconds;
  options.clearCompletedMax = g_settings.clearCompletedMax;
  SetFormsOptions(options);
  // Reported after the options are installed.
  ReportFormsEngineSetting();
}
