/*
 * Gathers the handlers' options from g_server, g_settings and the server's version and build texts
 * into one HandlerOptions and installs it. The settings step calls it once the ini file has been
 * read.
 */
#include "server/front/handlers_wiring.h"

#include <string>

#include "server/front/servermain.h"
#include "server/front/settings.h"
#include "server/handlers/handler_options.h"

void WireHandlerOptions(void) {
  HandlerOptions options;
  options.allCanViewHistory = g_settings.allCanViewHistory;
  options.allowDelete = g_settings.allowDelete;
  options.homeDir = g_server.homeDir;
  options.formsEngineLocation = g_server.formsEngineLocation;
  options.versionText = GetServerVersionText();
  options.buildText = GetServerBuildText();
  options.archiveUserName = g_settings.archiveUserName;
  options.archivePassword = g_settings.archivePassword;
  options.pwSecurityLevel = g_settings.pwSecurityLevel;
  SetHandlerOptions(options);
}
