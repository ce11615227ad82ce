// The routes the engine tests walk, as an authrules.dat typed from the
// file layout (tests/support/rules_file_image.h).
//
// Routes (recipient of each state; actions as "command params [condition]"):
//   Approval  (orvixtest::ApprovalRoute, shared with the handlers' tests)
//             1 alice:  GOTO 2 [RESPONSE = 1]; GOTO 2048 [RESPONSE = 2];
//                       QUERY STATE [RESPONSE = 3]
//             2 bob:    GOTO 1024 [RESPONSE = 1 or RESPONSE = 7];
//                       GOTO 2048 [RESPONSE = 2]
//   Chain     1 alice:  GOTO 2 [RESPONSE = 1]
//             2 ##AUTOACCEPT##: GOTO 3
//             3 ##autoaccept##: SET COMMENT "checked"; GOTO 4
//             4 carol:  GOTO 1024 [RESPONSE = 1]
//   Group     1 \Managers: GOTO 1024 [RESPONSE = 1]; GOTO 2048 [RESPONSE = 2]
//   Spend     1 alice:  GOTO 2 [RESPONSE = 1 and USER1 > 1000]; GOTO 3 [RESPONSE = 1]
//             2 admin, 3 bob (no actions)
//   Transfer  1 alice:  CHANGE ROUTE approval [RESPONSE = 1];
//                       CHANGE ROUTE Nowhere [RESPONSE = 2]
//   Loop      1 alice:  GOTO 2 [RESPONSE = 1]
//             2 ##AUTOACCEPT##: GOTO 2
//   Computed  1 alice:  GOTO `plendra -target` [RESPONSE = 1];
//                       GOTO 7 [RESPONSE = 2]; CHANGE ROUTE `plendra -route` [RESPONSE = 3]
//             2 bob
//   Desk      1 alice:  GOTO 2 [RESPONSE = 1]; GOTO 3 [RESPONSE = 2]
//             2 olga (mail time outstanding), 3 \Desk (olga, dora, bob)
//   Lost      1 alice:  GOTO 2 [RESPONSE = 1]
//             2 \Nowhere
//   Fields    1 alice:  SET USER3 `plendra -long`; SET USER2 "second";
//                       EXECUTE "true"; GOTO 2 [RESPONSE = 1];
//                       command 15 [RESPONSE = 3];
//                       GOTO 3 [STATUS with comparator 0 (an error), OR-joined]
//             2 dora (mail time daily), 3 bob
//   Auto      1 ##AUTOACCEPT##: GOTO 1024
//   Relay     1 alice:  CHANGE ROUTE Handover [RESPONSE = 1]
//   Handover  1 ##AUTOACCEPT##: GOTO 2
//             2 carol:  GOTO 1024 [RESPONSE = 1]
//   Notice    1 nell (mail time never): GOTO 2 [RESPONSE = 1]
//             2 dora (mail time daily): GOTO 1024 [RESPONSE = 1]
#pragma once

#include <string>

// Writes the rules file of these routes to path.
void WriteEngineRules(const std::string &path);
