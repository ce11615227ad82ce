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

// The routes as the mirror needs them; the rules area fills these from the
// loaded route list (texts as in the route records, without NUL).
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

// storeRules is the quorv.ini key ODBCStoreRules; 0 switches the mirror off
// (both operations then give 0 and touch nothing).

// Creates the four rule tables that are missing, then ARM_DESCRIPTIONS
// with its 53 rows when it is missing: 0 setting off; 1 ARM_DESCRIPTIONS
// existed; 0 it was created and filled; -1 (or a negative probe result)
// on failure, the rows inserted before it staying.
int ODBCCreateAuthRulesMappingTables(int storeRules);
// Empties the four rule tables and writes the routes in their order with
// their states, actions and conditions: 0 (also with the setting off or no
// routes); -1 to -4 a table could not be emptied (ARM_CONDITIONS,
// ARM_ACTIONS, ARM_STATES, ARM_RULES); -1 a row could not be written
// (those before it stay).
int ODBCWriteRules(int storeRules, const std::vector<RuleMapRoute> &routes);
