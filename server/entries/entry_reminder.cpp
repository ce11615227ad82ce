/*
 * Raises an entry's reminder count, mails the reminder and then saves the entry to the current
 * table, in that order.
 */
#include "server/entries/entry_reminder.h"

#include "common/logline.h"
#include "server/entries/entry_fields.h"
#include "server/entries/state_mail.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"

int SendEntryReminder(const char *reference, uint32_t uid, const char *actionedBy) {
  int searchFailed = 0;
  AuthEntry entry;
  if (ODBCFindCurrentAuthEntry(reference, &entry, &searchFailed) == nullptr) {
    WriteLogMessage(
        0,
        searchFailed ? "Cannot increment reminder count of %s as the database could not be searched"
                     : "Cannot increment reminder count of %s as cannot find it in the database",
        reference);
    return -2;
  }
  SignEntryByUid(&entry, uid);
  entry.action = EntryActionReminder;
  // The local copy carries the new count into the mail call; if the mail fails nothing is written,
  // so the stored count stays as it was.
  entry.numRemindersSent++;
  if (SendReminderMail(&entry, actionedBy) != 0) {
    WriteLogMessage(0, "Cannot increment reminder count of %s as cannot send the email", reference);
    return -3;
  }
  // ODBCUpdateAuthEntry rather than the history writer, so a reminder leaves no history row.
  if (ODBCUpdateAuthEntry("QUORV", &entry) != 0) {
    WriteLogMessage(0, "Unable to write updated entry to database");
    return -4;
  }
  return 0;
}
