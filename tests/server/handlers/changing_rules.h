// The routes of the entry-changing tests, written into an authrules.dat
// whose bytes are typed from the file layout (never by the rules writer):
//
//   header 8: version 3, routeCount
//   route  296: name@0[32], link@32, stateCount@36, UDN1@40 .. UDN8@264 [32]
//   state  136: username@0[128], link@128, actionCount@132
//   action 268: cmd@0, link@4, conditionCount@8, params@12[256]
//   cond   272: opType@0, op1@4, comparator@8, isAndJoin@12, op2@16[256]
//
// Routes (recipient of each state; actions as "command params [condition]"):
//   Approval  1 alice: GOTO 2 [RESPONSE = 1]; GOTO 2048 [RESPONSE = 2];
//                      QUERY STATE [RESPONSE = 3]
//             2 bob:   GOTO 1024 [RESPONSE = 1]; GOTO 2048 [RESPONSE = 2]
//   Auto      1 ##AUTOACCEPT##: GOTO 2
//             2 carol: GOTO 1024 [RESPONSE = 1]
//   Default   1 admin: GOTO 1024 [RESPONSE = 1]
//   Quiet     1 nobody@example.invalid (no actions)
#pragma once

#include <string>

// The file's bytes.
std::string ChangingRulesFile();
