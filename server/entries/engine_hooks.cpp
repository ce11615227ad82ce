#include "server/entries/engine_hooks.h"

#include "common/logline.h"

namespace {
EngineHooks g_hooks;
}  // namespace

void SetEngineHooks(const EngineHooks &hooks) { g_hooks = hooks; }

const EngineHooks &GetEngineHooks(void) { return g_hooks; }

void CountUserProcess(uint32_t uid) {
  if (g_hooks.incrementUserProcessCount != nullptr) g_hooks.incrementUserProcessCount(uid);
}

void AuditEntryStateChange(const AuthEntry *entry, const char *actionText, const char *routeBefore,
                           int32_t stateBefore, int32_t response) {
  if (g_hooks.auditStateChange != nullptr)
    g_hooks.auditStateChange(entry, actionText, routeBefore, stateBefore, response);
}

int AskWorkOutstanding(const AuthEntry *entry) {
  if (g_hooks.workOutstanding != nullptr) return g_hooks.workOutstanding(entry, 0);
  // As with no auth file server configured: nobody can say the recipient
  // is free, so an "outstanding" recipient is not mailed.
  WriteLogMessage(0, "WorkOutstanding:No auth file server to ask");
  return kWorkOutstandingUnknown;
}
