// The rules area in the running server: its options from the settings, the
// load at start-up and the rows that the database mirrors. The hooks through
// which other areas reach it are installed with the others (wiring.h).
#pragma once

// Start-up step 10: sets the rules options, then loads the rules
// file of the home directory. Its result is not tested: the server also
// runs without routes. Gives 0.
int StartupLoadRules(void);

// Start-up step 14: AUTHRULES from the loaded routes, and AUTHUDNAMES from
// the route named by default_route. Results not tested.
void StartupWriteRulesAndNames(void);
