// AuthInit: one function per step, run in a fixed order. Each step gives 0
// or its own negative code; the first failure ends the start-up. Steps of
// areas that are not built yet succeed without doing anything.
#include "server/front/authinit.h"

#include "common/logline.h"
#include "server/front/forms_wiring.h"
#include "server/front/rules_startup.h"
#include "server/front/servermain.h"
#include "server/front/settings.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_startup.h"
#include "server/store/odbc_tables.h"
#include "server/users/groups.h"
#include "server/users/startup.h"
#include <string>

namespace {

AuthInitFunction authInitOverride = nullptr;

// 1. Settings. A missing quorv.ini is not reported here: every key keeps its
// default and the login-server step then fails.
int StepReadSettings(int) {
  g_settings.administrator.clear();
  g_settings.mailTime = kMailTimeNew;
  g_settings.allowDelete = 0;
  g_settings.useEmailForName = 0;
  ReadServerIni();
  SetClientTimeout(g_settings.clientTimeoutSeconds);
  WireFormsOptions();
  return 0;
}

// 2. Upgrade of the old auth files (store area): ConvertAuth1To2, r - 10;
// ConvertAuth2To3, r - 20.
int StepUpgradeAuthFiles(int upgrade) {
  (void)upgrade;
  return 0;
}

// 3. The table of logged-on clients (sessions area): -1 when it cannot be
// had ("Unable to allocate memory for logged on users").
int StepCreateSessionTable(int) { return StartupCreateSessionTable(); }

// 4. The login server's name is required.
int StepRequireLoginServerName(int) {
  if (g_settings.keyvornServerName.empty()) {
    ReportOrvixError("This version of orvixauthserver requires keyvornServerName set in the ini file");
    return -1;
  }
  return 0;
}

// 5. StartIF and ConnectToKeyvornServer (login-server client area), -1.
int StepConnectLoginServer(int) { return StartupConnectLoginServer(); }

// 6. OrvixInternalLogon with the anonymous marker (login-server client), -1.
int StepLogonLoginServer(int) { return StartupLogonLoginServer(); }

// 7. Auditing (audit area): never ends the start-up.
int StepOpenAudit(int) { return StartupFindAuditServer(); }

// 8. LoadUsers, ChooseDefaultUser, ReadUserProcessCountFile (users area),
// then LoadStateMapCache (rules area), whose negative result ends it.
int StepLoadUsersAndStateMap(int) {
  StartupLoadUsers();
  return 0;
}

// 9. With upgrade, ConvertRules when the rules file is below version 3.
int StepUpgradeRules(int upgrade) {
  (void)upgrade;
  return 0;
}

// 10. LoadRulesFile (rules area); result not tested.
int StepLoadRules(int) { return StartupLoadRules(); }

// 11. ODBCConnect (store area): its negative result.
int StepConnectDatabase(int) {
  ODBCSetConnectionTexts(g_settings.odbcConnectionName.c_str(), g_settings.odbcUsername.c_str(),
                         g_settings.odbcPassword.c_str());
  return ODBCStartupConnect();
}

// 12-15. Tables, rule mapping tables, default names, required columns and
// indexes (store area).
int StepEnsureDatabaseTables(int) { return ODBCStartupTables(); }
int StepEnsureRuleMappingTables(int) { return 0; }
int StepWriteRulesAndNames(int) {
  StartupWriteRulesAndNames();
  return 0;
}
int StepEnsureColumnsAndIndexes(int) { return ODBCCompleteSchema(); }

// 16. ReadAuthGroups (users area); result not tested.
int StepReadGroups(int) {
  ReadAuthGroups();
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
  // AuditServerStopping (audit area).
  ShutdownLoginServer();
  // CloseTagServer (auth file server client, store area).
  CloseListener(listener);
  ODBCCloseConnection();
}

int RunImportAuthFiles(void) {
  // ImportAuthFiles (store area).
  return -1;
}

// CreateAuthTables: the entry tables, created without testing whether they
// exist (a second run fails on the existing table).
int RunCreateAuthTables(void) { return ODBCCreateAuthTables(); }
