#include "server/front/rules_startup.h"

#include <vector>
#include <string>

#include "server/front/servermain.h"
#include "server/front/settings.h"
#include "server/rules/route_list.h"
#include "server/rules/route_model.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_tables.h"

int StartupLoadRules(void) {
  RulesOptions options;
  options.homeDir = g_server.homeDir;
  options.defaultRoute = g_settings.defaultRoute;
  options.detailedDebugging = g_settings.detailedDebugging;
  options.useEmailForName = g_settings.useEmailForName;
  SetRulesOptions(options);
  LoadRulesFile(GetRulesFileName(options.homeDir.c_str()));
  return 0;
}

void StartupWriteRulesAndNames(void) {
  std::vector<AuthRuleRow> rows;
  for (int i = 0; i < GetRouteCount(); ++i) {
    const Route *route = GetRouteN(i);
    for (int s = 0; route->states != nullptr && s < route->stateCount; ++s)
      rows.push_back({route->name, s + 1, route->states[s].username});
  }
  ODBCWriteAuthRules(rows.data(), static_cast<int>(rows.size()));
  ODBCEnsureDefaultNamesTableExists();
  const Route *defaultRoute = FindRoute(g_settings.defaultRoute.c_str());
  const char *names[8];
  for (int n = 1; n <= 8; ++n) names[n - 1] = RouteUserDataName(defaultRoute, n);
  ODBCWriteDefaultNames(defaultRoute != nullptr ? names : nullptr);
}
