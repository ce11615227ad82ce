/*
 * Runs the start-up steps for the session table, the login-server connection and logon, the audit
 * lookup and user loading, each logging its own failure, plus the shutdown that undoes the
 * login-server steps.
 */
#include "server/users/startup.h"

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "common/logline.h"
#include "server/front/connection.h"
#include "server/front/settings.h"
#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/users/sessions.h"
#include "server/users/users.h"

int StartupCreateSessionTable() {
  if (InitLogonSessions() != 0) {
    ReportOrvixError("Unable to allocate memory for logged on users");
    return -1;
  }
  // The name lookup is registered only once the table it reads exists.
  SetLogonUserNameLookup(GetLogonUserName);
  return 0;
}

int StartupConnectLoginServer() {
  StartIF();
  const char *host = g_settings.keyvornServerName.c_str();
  // Port "32000" is used when the settings leave it empty.
  const char *port =
      g_settings.keyvornServerPort.empty() ? "32000" : g_settings.keyvornServerPort.c_str();
  SetKeyvornClientID(kServerClientID);
  if (ConnectToKeyvornServer(host, port) == -1) {
    WriteLogMessage(1, "Cannot connect to Keyvorn server %s on port %s", host, port);
    return -1;
  }
  return 0;
}

int StartupLogonLoginServer() {
  if (OrvixInternalLogon(AnonymousMarker, AnonymousMarker) != 0) {
    WriteLogMessage(1, "Cannot login to the Keyvorn server");
    return -1;
  }
  return 0;
}

int StartupFindAuditServer() {
  uint32_t port = 0, error = 0;
  char *host = OrvixFindServer(ServerEnvironment(), "Tessaly", "Default", &port, &error);
  // With a host named, the audit store would open here; until it is part of
  // the server, auditing is off for the run, as when no host is named.
  free(host);
  return 0;
}

int StartupLoadUsers() {
  SetFallbackAccount(g_settings.fallbackAdminUser.c_str(), g_settings.fallbackAdminPassword.c_str());
  LoadUsers();
  ChooseDefaultUser();
  return 0;
}

void ShutdownLoginServer() {
  // Runs in reverse of start-up: logoff, then socket close, then StopIF.
  OrvixLogoff();
  CloseKeyvornSocket();
  StopIF();
}
