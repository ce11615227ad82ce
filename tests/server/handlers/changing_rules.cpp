/*
 * Builds the bytes of the rules file for the entry-changing tests: each route lists its states in
 * order, each with its recipient and the actions it takes under each condition, and RulesFileImage
 * lays them out.
 */
#include "tests/server/handlers/changing_rules.h"

#include <vector>

#include "tests/support/rules_file_image.h"

using orvixtest::kRuleChangeRoute;
using orvixtest::kRuleGoto;
using orvixtest::ResponseIs;

std::string ChangingRulesFile() {
  const std::vector<orvixtest::RuleRoute> routes = {
      orvixtest::ApprovalRoute(),
      {"Auto",
       {{"##AUTOACCEPT##", {{kRuleGoto, "2", {}}}},
        {"carol", {{kRuleGoto, "1024", {ResponseIs(1)}}}}}},
      {"Default", {{"admin", {{kRuleGoto, "1024", {ResponseIs(1)}}}}}},
      {"Relay", {{"alice", {{kRuleChangeRoute, "Auto", {ResponseIs(1)}}}}}},
      {"Quiet", {{"nobody@example.invalid", {}}}},
  };
  return orvixtest::RulesFileImage(routes);
}
