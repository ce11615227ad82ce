/*
 * Reads an entry's current row, stamps it with the time, puts the text into its comment or other
 * field, signs it for uid and writes it with a history row. The caller's EntryTextLog supplies
 * every log line.
 */
#include "server/entries/entry_text.h"

#include <cstdint>
#include <ctime>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/entries/entry_fields.h"
#include "server/store/odbc_entries.h"

int ChangeEntryText(const char *reference, const char *text, EntryAction action,
                    const EntryTextLog &log, uint32_t uid) {
  AuthEntry entry;
  int searchFailed = 0;
  if (ODBCFindCurrentAuthEntry(reference, &entry, &searchFailed) == nullptr) {
    WriteLogMessage(0, searchFailed ? log.searchFailed : log.notFound, reference);
    return kEntryTextNoEntry;
  }
  entry.entryTime = static_cast<uint32_t>(time(nullptr));
  // Any action other than EntryActionChangeComment writes the other field, so the caller must pass
  // one of the two actions.
  if (action == EntryActionChangeComment)
    PutFixedText(entry.comment, sizeof entry.comment, text);
  else
    PutFixedText(entry.other, sizeof entry.other, text);
  SignEntryByUid(&entry, uid);
  entry.action = action;
  if (ODBCUpdateAuthEntryWithHistory(&entry) != 0) {
    WriteLogMessage(0, "%s:Unable to write updated entry to database", log.handler);
    return kEntryTextNotWritten;
  }
  return kEntryTextChanged;
}
