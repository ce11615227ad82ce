// The rules area in the running server: its options from the settings, the
// state map, the upgrade of a state map into routes, the load at start-up
// and the creation of the rule mapping tables.
#pragma once

// Start-up step 1: the rules options (home directory, default route and
// the rest), which the state map and the rules file need.
void WireRulesOptions(void);

// Start-up step 8: loads statemap.dat into the state map cache. 0, or the
// negative result of the read after "Error reading routemap".
int StartupLoadStateMap(void);

// Start-up step 9: with the upgrade switch, when the rules file is below
// version 3 (or missing or unreadable), converts the state map into the
// rules file. 0, or the conversion's negative result after "AuthInit:Error
// converting rules for upgrade".
int StartupUpgradeRules(int upgrade);

// Start-up step 10: sets the rules options, then loads the rules file of
// the home directory. Its result is not tested: the server also runs
// without routes. Gives 0.
int StartupLoadRules(void);

// Start-up step 13: the rule mapping tables. When ARM_RULES is missing they
// are created and written, with two lines that time it; else only their
// creation is made sure of. 0, or -1.
int StartupRuleMappingTables(void);
