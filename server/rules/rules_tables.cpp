/*
 * Copies the loaded route list into the mirror tables: one AUTHRULES row per state, the default
 * route's eight user-data names, then the rule mapping tables built from the collected routes.
 */
#include "server/rules/rules_tables.h"

#include <string>
#include <vector>

#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/rule_map_source.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_tables.h"
#include "server/store/rule_mapping.h"

void WriteRulesAndNames(void) {
  std::vector<AuthRuleRow> rows;
  for (int i = 0; i < GetRouteCount(); ++i) {
    const Route *route = GetRouteN(i);
    // State numbers in the rows are 1-based, so a route's second state becomes row number 2.
    for (int s = 0; route->states != nullptr && s < route->stateCount; ++s)
      rows.push_back({route->name, s + 1, route->states[s].username});
  }
  ODBCWriteAuthRules(rows.data(), static_cast<int>(rows.size()));
  ODBCEnsureDefaultNamesTableExists();
  const Route *defaultRoute = FindRoute(GetRulesOptions().defaultRoute.c_str());
  const char *names[8];
  // The names are fetched whether or not the route was found; only when it was is the array passed
  // on.
  for (int n = 1; n <= 8; ++n) names[n - 1] = RouteUserDataName(defaultRoute, n);
  ODBCWriteDefaultNames(defaultRoute != nullptr ? names : nullptr);
}

int WriteRuleMappingTables(void) {
  std::vector<RuleMapRoute> routes;
  CollectRuleMapRoutes(&routes);
  // The ODBCStoreRules flag goes along with the routes, and the result is returned unchanged.
  return ODBCWriteRules(GetRulesOptions().storeRules, routes);
}

void RewriteRulesTables(void) {
  WriteRulesAndNames();
  WriteRuleMappingTables();
}
