// The rule mapping tables: with the quorv.ini key ODBCStoreRules set, the
// routes and rules are mirrored into ARM_RULES, ARM_STATES, ARM_ACTIONS and
// ARM_CONDITIONS (one row per route, state, action and condition, linked
// by a running position), and ARM_DESCRIPTIONS holds the words of the
// codes those rows carry. The server never reads them back.
//
// Positions: one counter over the four tables, set to 0 by each rewrite
// and taken depth-first (a route, then each state followed by its actions,
// each action followed by its conditions; then the next route). A child
// row stores its parent's position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The routes as the mirror needs them; the routes area fills these from
// its loaded route list (texts as in the route records, without NUL).
struct RuleMapCondition {
  int32_t opType;
  int32_t op1;
  int32_t comparator;
  int32_t isAndJoin;
  std::string op2;
};
struct RuleMapAction {
  int32_t cmd;
  std::string params;
  std::vector<RuleMapCondition> conditions;
};
struct RuleMapState {
  std::string username;
  std::vector<RuleMapAction> actions;
};
struct RuleMapRoute {
  std::string name;
  std::string userDataNames[8];
  std::vector<RuleMapState> states;
};

// Gives the loaded routes in list order.
using RuleMapSource = void (*)(std::vector<RuleMapRoute> *routes);
void ODBCSetRuleMapSource(RuleMapSource source);
// ODBCStoreRules; 0 switches the mirror off (every operation gives 0).
void ODBCSetStoreRules(int storeRules);

// One row of ARM_DESCRIPTIONS.
struct RuleMapDescription {
  const char *valueType;
  int valueCode;
  int value;
  const char *description;
};
// The 53 rows, in the order they are inserted.
const RuleMapDescription *RuleMapDescriptions(int *count);

// Creates the four rule tables that are missing, then ARM_DESCRIPTIONS
// with its rows when it is missing: 0 setting off; 1 ARM_DESCRIPTIONS
// existed; 0 it was created and filled; -1 (or a negative probe result)
// on failure, the rows inserted before it staying.
int ODBCCreateAuthRulesMappingTables(void);
// Empties the four rule tables and writes every loaded route with its
// states, actions and conditions: 0 (also with the setting off or no
// routes); -1 to -4 a table could not be emptied (ARM_CONDITIONS,
// ARM_ACTIONS, ARM_STATES, ARM_RULES); -1 a row could not be written
// (those before it stay).
int ODBCWriteRules(void);
