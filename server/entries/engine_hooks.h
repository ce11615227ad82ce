// What the engine needs from areas that sit beside or above it: the front
// installs each hook once at start-up. An unset hook keeps the engine
// working without that area.
#pragma once

#include <cstdint>

struct AuthEntry;

struct EngineHooks {
  // Usage counters: one more move for the acting user
  // (IncrementUserProcessCount). Unset: nothing is counted.
  int (*incrementUserProcessCount)(uint32_t uid) = nullptr;
  // Audit of a response or move (AuditStateChange): the entry as it is
  // now, the wording, and the route and state it had before.
  void (*auditStateChange)(const AuthEntry *entry, const char *actionText, const char *routeBefore,
                           int32_t stateBefore, int32_t response) = nullptr;
  // Auth file server (WorkOutstanding): 1 when the recipient of the
  // entry's state has another entry in its work list, 0 when not, negative
  // when it could not be asked. handle is 0 (the look-up opens its own).
  // Unset: the server cannot be asked.
  int (*workOutstanding)(const AuthEntry *entry, int handle) = nullptr;
};

// Replaces every hook (a default-made record unsets them all).
void SetEngineHooks(const EngineHooks &hooks);
const EngineHooks &GetEngineHooks(void);

// What the engine calls; each does the default when its hook is unset.
void CountUserProcess(uint32_t uid);
void AuditEntryStateChange(const AuthEntry *entry, const char *actionText, const char *routeBefore,
                           int32_t stateBefore, int32_t response);
// The result of WorkOutstanding; without a hook, kWorkOutstandingUnknown.
int AskWorkOutstanding(const AuthEntry *entry);

// What WorkOutstanding gives when the auth file server cannot be reached:
// the mail of an "outstanding" recipient is then not sent.
constexpr int kWorkOutstandingUnknown = -4;
