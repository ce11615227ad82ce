#include "server/front/wiring.h"

#include "common/logline.h"
#include "server/log/ringlog.h"

void InstallAreaHooks(void) {
  // Every log line also goes into the ring log (log -> common).
  SetLogSlotWriter(AppendLogSlotLine);
}
