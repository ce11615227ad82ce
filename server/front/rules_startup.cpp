/*
 * Runs the rules part of start-up from the process-wide server values and settings. The rules
 * options are copied in first, because the state map and the rules file read them. Then the state
 * map cache is read, an old rules file is converted when upgrading, the rules file is loaded, and
 * the rule mapping tables are made sure of in the ODBC store. The steps report failure as a
 * negative result and leave it to the caller to stop.
 */
#include "server/front/rules_startup.h"

#include <chrono>
#include <string>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/front/servermain.h"
#include "server/front/settings.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/rules/rules_tables.h"
#include "server/rules/state_map.h"
#include "server/rules/state_map_convert.h"
#include "server/store/odbc_tables.h"
#include "server/store/rule_mapping.h"

// Builds the options from scratch on each call, so calling it again after the settings are reread
// replaces every field set here.
void WireRulesOptions(void) {
  RulesOptions options;
  options.homeDir = g_server.homeDir;
  options.defaultRoute = g_settings.defaultRoute;
  options.detailedDebugging = g_settings.detailedDebugging;
  options.useEmailForName = g_settings.useEmailForName;
  options.storeRules = g_settings.odbcStoreRules;
  SetRulesOptions(options);
}

int StartupLoadStateMap(void) {
  int r = LoadStateMapCache();
  if (r < 0) ReportOrvixError("Error reading routemap");
  return r;
}

int StartupUpgradeRules(int upgrade) {
  // Without the upgrade switch this returns 0 at once. With it, a file at version 3 or higher is
  // left alone; for example, version 2 with -u is converted, while version 3 with -u returns 0.
  if (!upgrade || GetRulesFileVersion(GetRulesFileName(g_server.homeDir.c_str())) >= 3) return 0;
  int r = ConvertRules();
  if (r < 0) ReportOrvixError("AuthInit:Error converting rules for upgrade");
  return r;
}

int StartupLoadRules(void) {
  // Set again: the settings may have been read anew since step 1.
  WireRulesOptions();
  LoadRulesFile(GetRulesFileName(g_server.homeDir.c_str()));
  return 0;
}

int StartupRuleMappingTables(void) {
  const int storeRules = GetRulesOptions().storeRules;
  // A nonzero answer takes the short path: creation is only made sure of, nothing is written or
  // timed, and any negative creation result becomes -1.
  if (ODBCDoesTableExist("ARM_RULES") != 0)
    return ODBCCreateAuthRulesMappingTables(storeRules) < 0 ? -1 : 0;
  // Whole seconds elapsed, not a difference of clock readings: a quick
  // step that crosses a second boundary still took 0 seconds.
  const auto start = std::chrono::steady_clock::now();
  // Both log lines measure from the same start, so the second figure includes creation; for
  // example, 4 s creating and 3 s writing logs 4 and then 7.
  auto seconds = [&start] {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count());
  };
  if (ODBCCreateAuthRulesMappingTables(storeRules) < 0) return -1;
  WriteLogMessage(0, "ODBCCreateAuthRulesMappingTables() took approx %d seconds", seconds());
  // Writing runs only after creation succeeds, and either failure returns -1 before its log line.
  if (WriteRuleMappingTables() < 0) return -1;
  WriteLogMessage(0, "ODBCWriteRules() + CreateMappings took approx %d seconds", seconds());
  return 0;
}
