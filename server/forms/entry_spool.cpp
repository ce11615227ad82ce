/*
 * Builds the text spool that describes one entry for the forms engine. The whole spool is gathered
 * in memory and written in one call. Fixed-size character fields are read only up to their size,
 * so a field filled to the end without a NUL still stops there. Keyed lines come first, then a
 * form feed and the entry's free-form other data. WriteHistorySpool reuses the same spool for each
 * history row of a reference and puts another form feed after each row.
 */
#include "server/forms/entry_spool.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "server/forms/grid_files.h"
#include "server/forms/job_io.h"
#include "server/forms/spool_lines.h"
#include "server/model/route_states.h"
#include "server/rules/recipients.h"
#include "server/store/odbc_entries.h"

namespace {

// Passed in as the row limit of the history read, which overwrites count with the number of rows
// it returns.
constexpr int32_t kHistorySpoolRowsMax = 1024;

// A fixed field's text, bounded by the field even without a NUL.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

std::string FormatEntryTime(uint32_t time) {
  // A zero time gives the empty text instead of the start of the epoch.
  if (time == 0) return std::string();
  time_t t = static_cast<time_t>(time);
  tm local;
  // localtime_r fills the local buffer instead of shared static storage. A time it cannot convert
  // also gives the empty text.
  if (localtime_r(&t, &local) == nullptr) return std::string();
  char text[64];
  // The format needs 19 characters for a four-digit year, well inside the 64-byte buffer.
  strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
  return text;
}

int WriteEntrySpool(FILE *stream, const AuthEntry *entry, int allowNoEmail, const char *member,
                    const char *actionedBy) {
  if (stream == nullptr || entry == nullptr) return -1;
  // For a group recipient, member picks whose name and address are used.
  const char *email = GetRecipientEmail(entry, member);
  bool hasEmail = email != nullptr && email[0] != '\0';
  // The check comes before anything is built, so a rejected entry leaves the stream untouched.
  if (!allowNoEmail && !hasEmail) return -2;
  std::string routeName = Field(entry->routeName);
  std::string spool;
  spool += SpoolLine("Entry Time:", FormatEntryTime(entry->entryTime).c_str());
  spool += SpoolLine("Reference:", Field(entry->reference).c_str());
  spool += SpoolNumberLine("Reminder Count:", entry->numRemindersSent);
  spool += SpoolLine("ArchTable:", Field(entry->archTable).c_str());
  spool += SpoolLine("ArchField:", Field(entry->archField).c_str());
  spool += SpoolLine("ArchValue:", Field(entry->archValue).c_str());
  spool += SpoolLine("Route Name:", routeName.c_str());
  spool += SpoolNumberLine("Route Version:", entry->routeVersion);
  spool += SpoolNumberLine("State Number:", entry->stateNumber);
  const char *stateName =
      GetStateUserName(routeName.c_str(), entry->routeVersion, entry->stateNumber);
  // The StateName line appears only when the route's state has a user name.
  if (stateName != nullptr) spool += SpoolLine("StateName:", stateName);
  spool += SpoolLine("Username:", Field(entry->username).c_str());
  spool += SpoolLine("Action:", EntryActionWord(entry->action));
  if (actionedBy != nullptr && actionedBy[0] != '\0') spool += SpoolLine("ActionedBy:", actionedBy);
  if (hasEmail) {
    spool += SpoolLine("Recipient Name:", GetRecipientName(entry, member));
    spool += SpoolLine("Recipient Email:", email);
  }
  spool += SpoolNumberLine("ChangeNeeded:", entry->changeNeeded);
  std::string grid = GetGridFileName(Field(entry->reference).c_str());
  // The grid line is written only when the reference yields a name and something exists under it.
  // JobFileExists uses lstat, so a link also counts.
  if (!grid.empty() && JobFileExists(grid)) spool += SpoolLine("GridFileName:", grid.c_str());
  spool += KeyedLines("Comment", Field(entry->comment).c_str());
  for (int n = 1; n <= 8; ++n) {
    std::string key = "USER" + std::to_string(n);
    const char *text = AuthEntryUserField(entry, n);
    // USER1 to USER8 each become keyed lines, and each text is bounded by the size of user1.
    spool += KeyedLines(key.c_str(), std::string(text, strnlen(text, sizeof entry->user1)).c_str());
  }
  // The form feed ends the keyed lines, and the free text follows it.
  spool += '\f';
  spool += SpoolFreeText(Field(entry->other));
  spool += '\n';
  // Any write failure maps to -3, whatever code WriteSpoolString gave.
  return WriteSpoolString(stream, spool) == 0 ? 0 : -3;
}

int WriteHistorySpool(const char *reference, FILE *stream, const char *actionedBy) {
  // No reference writes nothing and returns 0, the same as a reference without rows.
  if (reference == nullptr || reference[0] == '\0') return 0;
  int32_t count = kHistorySpoolRowsMax;
  AuthEntry *rows = ODBCGetAuthHistory(reference, &count);
  // A negative count from the read marks a failure, while 0 rows is a success with nothing to
  // write.
  if (count < 0) return -1;
  int result = 0;
  // The loop stops at the first failure. allowNoEmail 1 keeps rows whose recipient has no address,
  // and a null member leaves a group recipient without member lines.
  for (int32_t i = 0; i < count && result == 0; ++i)
    if (WriteEntrySpool(stream, &rows[i], 1, nullptr, actionedBy) != 0 ||
        WriteSpoolText(stream, "\f") != 0)
      result = -2;
  // The rows are freed after any loop outcome, including a loop with 0 rows.
  free(rows);
  return result;
}
