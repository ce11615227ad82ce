// AuthInit: one function per step, run in a fixed order. Each step gives 0
// or its own negative code; the first failure ends the start-up.
#include "server/front/authinit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/forms/grid_files.h"
#include "server/front/forms_wiring.h"
#include "server/front/handlers_wiring.h"
#include "server/front/listener.h"
#include "server/front/rules_startup.h"
#include "server/front/servermain.h"
#include "server/front/settings.h"
#include "server/handlers/administration.h"
#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_commands.h"
#include "server/log/ini_defaults.h"
#include "server/rules/rules_tables.h"
#include "server/store/auth_file_server.h"
#include "server/store/auth_files.h"
#include "server/store/auth_import.h"
#include "server/store/odbc_startup.h"
#include "server/store/odbc_tables.h"
#include "server/users/auth_user.h"
#include "server/users/groups.h"
#include "server/users/sessions.h"
#include "server/users/usage_counts.h"
#include "server/users/users.h"

namespace {

AuthInitFunction authInitOverride = nullptr;

// 1. Settings. A missing quorv.ini is not reported here: every key keeps its
// default and the login-server step then fails. A password-type value that
// cannot be decoded ends the start-up: running on without it would leave a
// secret the file meant to set at its default (the fallback administrator's
// built-in password among them).
int StepReadSettings(int) {
  g_settings.administrator.clear();
  g_settings.mailTime = kMailTimeNew;
  g_settings.allowDelete = 0;
  g_settings.useEmailForName = 0;
  if (ReadServerIni() == kSettingsUndecodable) {
    ReportOrvixError("Unable to decode %s set in the ini file", g_settings.undecodedKeys.c_str());
    return kSettingsUndecodable;
  }
  SetClientTimeout(g_settings.clientTimeoutSeconds);
  UsersOptions users;
  users.environment = g_settings.keyvornEnvironment;
  users.defaultUser = g_settings.defaultUser;
  users.fallbackName = g_settings.fallbackAdminUser;
  users.fallbackPassword = g_settings.fallbackAdminPassword;
  SetUsersOptions(users);
  WireFormsOptions();
  WireRulesOptions();
  // Named only: the connection is made when an operation first needs it.
  SetAuthFileServer(g_settings.afsName.c_str(), g_settings.afsPort.c_str());
  WireHandlerOptions();
  return 0;
}

// 2. Upgrade of the old auth files (store area): ConvertAuth1To2, r - 10;
// ConvertAuth2To3, r - 20.
int StepUpgradeAuthFiles(int upgrade) {
  if (!upgrade) return 0;
  int r = ConvertAuth1To2(g_server.homeDir.c_str());
  if (r < 0) return r - 10;
  r = ConvertAuth2To3(g_server.homeDir.c_str());
  if (r < 0) return r - 20;
  return 0;
}

// 3. The table of logged-on clients (sessions area): -1 when it cannot be
// had ("Unable to allocate memory for logged on users").
int StepCreateSessionTable(int) {
  if (InitLogonSessions() != 0) {
    ReportOrvixError("Unable to allocate memory for logged on users");
    return -1;
  }
  return 0;
}

// 4. The login server's name is required.
int StepRequireLoginServerName(int) {
  if (g_settings.keyvornServerName.empty()) {
    ReportOrvixError(
        "This version of orvixauthserver requires keyvornServerName set in the ini file");
    return -1;
  }
  return 0;
}

// 5. StartIF and ConnectToKeyvornServer (login-server client area), -1.
int StepConnectLoginServer(int) {
  StartIF();
  const char *host = g_settings.keyvornServerName.c_str();
  const char *port = g_settings.keyvornServerPort.empty() ? kDefaultKeyvornServerPort
                                                          : g_settings.keyvornServerPort.c_str();
  SetKeyvornClientID(kServerClientID);
  if (ConnectToKeyvornServer(host, port) == -1) {
    WriteLogMessage(1, "Cannot connect to Keyvorn server %s on port %s", host, port);
    return -1;
  }
  return 0;
}

// 6. OrvixInternalLogon with the anonymous marker (login-server client), -1.
int StepLogonLoginServer(int) {
  if (OrvixInternalLogon(AnonymousMarker, AnonymousMarker) != 0) {
    WriteLogMessage(1, "Cannot login to the Keyvorn server");
    return -1;
  }
  return 0;
}

// 7. Auditing (audit area): the login server names the audit service; the
// audit store opens and the start is audited. Never ends the start-up.
int StepOpenAudit(int) {
  uint32_t port = 0, error = 0;
  char *host = OrvixFindServer(ServerEnvironment(), "Tessaly", "Default", &port, &error);
  StartAuditing(host, port, g_server.listenerPort, g_server.homeDir.c_str());
  free(host);
  return 0;
}

// 8. LoadUsers, ChooseDefaultUser, ReadUserProcessCountFile (users area):
// results not tested; then LoadStateMapCache (rules area), whose negative
// result ends it.
int StepLoadUsersAndStateMap(int) {
  LoadUsers();
  ChooseDefaultUser();
  SetUserProcessCountFolder(g_server.homeDir.c_str());
  ReadUserProcessCountFile();
  return StartupLoadStateMap();
}

// 9. With upgrade, ConvertRules when the rules file is below version 3.
int StepUpgradeRules(int upgrade) { return StartupUpgradeRules(upgrade); }

// 10. LoadRulesFile (rules area); result not tested.
int StepLoadRules(int) { return StartupLoadRules(); }

// 11. ODBCConnect (store area): its negative result.
int StepConnectDatabase(int) {
  return ODBCStartupConnect(g_settings.odbcConnectionName.c_str(), g_settings.odbcUsername.c_str(),
                            g_settings.odbcPassword.c_str());
}

// 12-15. Tables, rule mapping tables, default names, required columns and
// indexes (store area).
int StepEnsureDatabaseTables(int) { return ODBCStartupTables(); }
int StepEnsureRuleMappingTables(int) { return StartupRuleMappingTables(); }
int StepWriteRulesAndNames(int) {
  WriteRulesAndNames();
  return 0;
}
int StepEnsureColumnsAndIndexes(int) { return ODBCCompleteSchema(); }

// 16. ReadAuthGroups (users area); result not tested.
int StepReadGroups(int) {
  ReadAuthGroups();
  return 0;
}

// 17. Grid files under the names older versions gave them get their
// present names (forms area); never ends the start-up.
int StepRenameOldGridFiles(int) {
  RenameOldGridFiles();
  return 0;
}

struct AuthInitStep {
  const char *name;
  int (*run)(int upgrade);
};

const AuthInitStep kAuthInitSteps[] = {
    {"settings", StepReadSettings},
    {"upgrade auth files", StepUpgradeAuthFiles},
    {"session table", StepCreateSessionTable},
    {"login server name", StepRequireLoginServerName},
    {"login server connect", StepConnectLoginServer},
    {"login server logon", StepLogonLoginServer},
    {"audit", StepOpenAudit},
    {"users and state map", StepLoadUsersAndStateMap},
    {"upgrade rules", StepUpgradeRules},
    {"rules", StepLoadRules},
    {"database connect", StepConnectDatabase},
    {"database tables", StepEnsureDatabaseTables},
    {"rule mapping tables", StepEnsureRuleMappingTables},
    {"rules and names", StepWriteRulesAndNames},
    {"columns and indexes", StepEnsureColumnsAndIndexes},
    {"groups", StepReadGroups},
    {"grid file names", StepRenameOldGridFiles},
};

}  // namespace

void SetAuthInitOverride(AuthInitFunction function) { authInitOverride = function; }

int AuthInitSettingsOnly(int upgrade) { return StepReadSettings(upgrade); }

int AuthInit(int upgrade) {
  if (authInitOverride != nullptr) return authInitOverride(upgrade);
  for (const AuthInitStep &step : kAuthInitSteps) {
    int result = step.run(upgrade);
    if (result < 0) return result;
  }
  return 0;
}

void AuthShutdown(OrvixConnection *listener) {
  AuditServerStopping();
  OrvixLogoff();
  CloseKeyvornSocket();
  StopIF();
  CloseTagServer();
  CloseListener(listener);
  ODBCShutdown();
}

int RunImportAuthFiles(void) { return ImportAuthFiles(g_server.homeDir.c_str()); }

// CreateAuthTables: the start-up has made the entry tables already, which
// counts as made.
int RunCreateAuthTables(void) { return CreateAuthTables(); }
