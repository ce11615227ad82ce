// The loaded routes as the rule mapping tables of the store mirror them.
#pragma once

#include <vector>

#include "server/store/rule_mapping.h"

// Every route of the route list, in list order, with its states, actions
// and conditions; texts bounded by their fields.
void CollectRuleMapRoutes(std::vector<RuleMapRoute> *routes);
