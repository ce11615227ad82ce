#include "server/front/wiring.h"

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/front/listener.h"
#include "server/log/ringlog.h"
#include "server/users/sessions.h"

void InstallAreaHooks(void) {
  // Every log line also goes into the ring log (log -> common).
  SetLogSlotWriter(AppendLogSlotLine);
  // Each ring-log slot of a request records its user (users -> listener).
  SetLogonUserNameLookup(GetLogonUserName);

  // Hooks whose providers are not built yet; each is installed here once
  // its area exists:
  // - SetDispatchPreparation: the usage-day roll (users, usage counters)
  //   and the rules reload (rules) before every dispatched request;
  // - SetStateRecipientLookup (users, entry filter) and
  //   ODBCSetStateRecipientLookup (store, assignedTo): a state's recipient
  //   from the rules;
  // - SetUserProcessCountSlotSource (users): new usage-counter slots from
  //   the usage counters.
}
