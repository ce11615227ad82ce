/*
 * Holds one process-wide copy of the start-up options, which SetRulesOptions replaces whole.
 */
#include "server/rules/rules_options.h"

namespace {
RulesOptions g_options;
}  // namespace

void SetRulesOptions(const RulesOptions &options) { g_options = options; }

const RulesOptions &GetRulesOptions(void) { return g_options; }
