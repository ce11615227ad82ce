// Turning the state map into routes and rules (start-up with -u while the
// rules file is older than version 3, or missing).
//
// Each map record becomes a state, appended to its route in the order of
// the map sorted by route name (without regard to case), version and state
// number. A route of version 2 or more is named "<name> V<version>". Each
// state gets three actions, for the responses 1, 2 and 3 in that order:
// GOTO STATE to the next-state code, or QUERY STATE to the code less 4096
// for codes of 4096 or more, each with one condition "RESPONSE = n".
#pragma once

// Builds the route list from the state map cache and saves it as the rules
// file of the home directory. 0; -1 no state map; -2 a route could not be
// found after it was added; -3 a state, action or condition could not be
// made; -4 the rules file could not be saved; -6 a route could not be
// added (a name of more than 31 characters, or one already there). On
// failure the route list is left empty and the rules file untouched.
int ConvertRules(void);
