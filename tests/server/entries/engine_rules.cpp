/*
 * Builds the routes that the engine tests walk and writes them to a file as one rules-file image.
 * Each route is a name and its states in order. Each state is a recipient and its actions, and
 * each action is a command, a parameter and its conditions. The header lists the same data as
 * numbered states.
 */
#include "tests/server/entries/engine_rules.h"

#include <vector>

#include "tests/support/rules_file_image.h"
#include "tests/support/serverprocess.h"

using orvixtest::kRuleChangeRoute;
using orvixtest::kRuleCompare;
using orvixtest::kRuleExecute;
using orvixtest::kRuleGoto;
using orvixtest::kRuleGreater;
using orvixtest::kRuleSetComment;
using orvixtest::kRuleSetUser2;
using orvixtest::kRuleSetUser3;
using orvixtest::kRuleStatus;
using orvixtest::kRuleUser1;
using orvixtest::ResponseIs;

// The path is the caller's choice. The tests read the file back to run entries through these
// routes.
void WriteEngineRules(const std::string &path) {
  // Within a state, an earlier action wins when several match. In Spend, a response of 1 with
  // USER1 "1500" meets both conditions of the first GOTO, so the entry goes to state 2 (admin),
  // even though GOTO 3 also matches. With "999.5", only GOTO 3 matches. Chain spells the
  // auto-accept recipient in two cases, and the scenarios pass both states automatically.
  const std::vector<orvixtest::RuleRoute> routes = {
      orvixtest::ApprovalRoute(),
      {"Chain",
       {{"alice", {{kRuleGoto, "2", {ResponseIs(1)}}}},
        {"##AUTOACCEPT##", {{kRuleGoto, "3", {}}}},
        {"##autoaccept##", {{kRuleSetComment, "checked", {}}, {kRuleGoto, "4", {}}}},
        {"carol", {{kRuleGoto, "1024", {ResponseIs(1)}}}}}},
      {"Group",
       {{"\\Managers",
         {{kRuleGoto, "1024", {ResponseIs(1)}}, {kRuleGoto, "2048", {ResponseIs(2)}}}}}},
      {"Spend",
       {{"alice",
         {{kRuleGoto, "2", {ResponseIs(1, 1), {kRuleCompare, kRuleUser1, kRuleGreater, 1, "1000"}}},
          {kRuleGoto, "3", {ResponseIs(1)}}}},
        {"admin", {}},
        {"bob", {}}}},
      {"Transfer",
       {{"alice",
         {{kRuleChangeRoute, "approval", {ResponseIs(1)}},
          {kRuleChangeRoute, "Nowhere", {ResponseIs(2)}}}}}},
      {"Loop",
       {{"alice", {{kRuleGoto, "2", {ResponseIs(1)}}}},
        {"##AUTOACCEPT##", {{kRuleGoto, "2", {}}}}}},
      {"Computed",
       {{"alice",
         {{kRuleGoto, "`plendra -target`", {ResponseIs(1)}},
          {kRuleGoto, "7", {ResponseIs(2)}},
          {kRuleChangeRoute, "`plendra -route`", {ResponseIs(3)}}}},
        {"bob", {}}}},
      {"Desk",
       {{"alice", {{kRuleGoto, "2", {ResponseIs(1)}}, {kRuleGoto, "3", {ResponseIs(2)}}}},
        {"olga", {}},
        {"\\Desk", {}}}},
      {"Lost", {{"alice", {{kRuleGoto, "2", {ResponseIs(1)}}}}, {"\\Nowhere", {}}}},
      {"Fields",
       {{"alice",
         {{kRuleSetUser3, "`plendra -long`", {}},
          {kRuleSetUser2, "second", {}},
          {kRuleExecute, "true", {}},
          {kRuleGoto, "2", {ResponseIs(1)}},
          {15, "", {ResponseIs(3)}},
          {kRuleGoto, "3", {{kRuleCompare, kRuleStatus, 0, 0, "1"}}}}},
        {"dora", {}},
        {"bob", {}}}},
      {"Auto", {{"##AUTOACCEPT##", {{kRuleGoto, "1024", {}}}}}},
      {"Relay", {{"alice", {{kRuleChangeRoute, "Handover", {ResponseIs(1)}}}}}},
      {"Handover",
       {{"##AUTOACCEPT##", {{kRuleGoto, "2", {}}}},
        {"carol", {{kRuleGoto, "1024", {ResponseIs(1)}}}}}},
      {"Notice",
       {{"nell", {{kRuleGoto, "2", {ResponseIs(1)}}}},
        {"dora", {{kRuleGoto, "1024", {ResponseIs(1)}}}}}},
  };
  // The whole image is built from the full list before the single write.
  orvixtest::WriteWholeFile(path, orvixtest::RulesFileImage(routes));
}
