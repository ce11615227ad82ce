/*
 * Checks that an answer's reference fits the entry field, then passes the answer unchanged to
 * SetEntryState.
 */
#include "server/entries/entry_answer.h"

#include "common/logline.h"
#include "server/entries/engine_results.h"
#include "server/entries/entry_state.h"
#include "server/model/authentry.h"

int AnswerEntry(const char *reference, const char *recipientName, uint32_t uid, int32_t response,
                int notify, const AuthUser *actor, const char *actionedBy) {
  // The engine would take the first 31 characters, which name another entry.
  if (!FitsReferenceField(reference)) {
    // Worded like SetEntryState's own not-found line, so a log reader sees one kind of failure,
    // not two.
    WriteLogMessage(0, "Cannot alter state of %s as cannot find it in the database", reference);
    return kEngineNotFound;
  }
  return SetEntryState(reference, recipientName, uid, response, notify, actor, actionedBy);
}
