// The routes of the entry-changing tests, as an authrules.dat typed from
// the file layout (tests/support/rules_file_image.h).
//
// Routes (recipient of each state; actions as "command params [condition]"):
//   Approval  (orvixtest::ApprovalRoute, shared with the engine's tests)
//             1 alice: GOTO 2 [RESPONSE = 1]; GOTO 2048 [RESPONSE = 2];
//                      QUERY STATE [RESPONSE = 3]
//             2 bob:   GOTO 1024 [RESPONSE = 1 or RESPONSE = 7];
//                      GOTO 2048 [RESPONSE = 2]
//   Auto      1 ##AUTOACCEPT##: GOTO 2
//             2 carol: GOTO 1024 [RESPONSE = 1]
//   Default   1 admin: GOTO 1024 [RESPONSE = 1]
//   Relay     1 alice: CHANGE ROUTE Auto [RESPONSE = 1]
//   Quiet     1 nobody@example.invalid (no actions)
#pragma once

#include <string>

// The file's bytes.
std::string ChangingRulesFile();
