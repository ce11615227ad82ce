// What the rules area takes from the server's start-up: set once before the
// rules are loaded, read by the request thread. The area reads no settings
// of its own.
#pragma once

#include <string>

struct RulesOptions {
  std::string homeDir;       // empty (current directory) or ending in "/"
  std::string defaultRoute;  // default_route: for unknown routes; may be empty
  int detailedDebugging = 0;
  int useEmailForName = 0;
  int storeRules = 0;  // ODBCStoreRules: the rule mapping tables mirror the routes
};

void SetRulesOptions(const RulesOptions &options);
const RulesOptions &GetRulesOptions(void);
