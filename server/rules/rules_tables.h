// The database tables that mirror the loaded routes: AUTHRULES (the
// recipient of every state), AUTHUDNAMES (the user-data names of the route
// named by default_route) and, with ODBCStoreRules set, the rule mapping
// tables (server/store/rule_mapping.h). Written at start-up and again after
// a rules file put by a client is in use. The server never reads them back.
#pragma once

// AUTHRULES from the loaded routes, in route and state order, and
// AUTHUDNAMES from the route named by default_route (no such route: "User
// 1" to "User 8"). Results not tested.
void WriteRulesAndNames(void);

// The rule mapping tables from the loaded routes, when ODBCStoreRules is
// set: ODBCWriteRules's result.
int WriteRuleMappingTables(void);

// Both of the above, after a rules file put by a client is in use. Results
// not tested.
void RewriteRulesTables(void);
