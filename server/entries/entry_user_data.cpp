/*
 * Stores the user data a client sent for an entry once the forms engine accepts it.
 * UpdateEntryUserData validates first and calls StoreValidatedUserData only when the validation
 * gives 0. StoreValidatedUserData stamps and signs the entry and writes it with its history row,
 * or hands a grid to WriteEntryAndGrid. WriteEntryAndGrid writes both history rows in one
 * transaction, snapshots the grid file and writes the new grid. When the commit fails, the
 * snapshot is put back so the file matches the rows.
 */
#include "server/entries/entry_user_data.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "common/logline.h"
#include "common/safefile.h"
#include "server/entries/entry_fields.h"
#include "server/forms/grid_files.h"
#include "server/forms/user_data_text.h"
#include "server/forms/validation.h"
#include "server/model/authentry.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"

namespace {

// The grid file of a reference as it is before a write, to be put back
// when the write's transaction does not commit.
struct GridBefore {
  // kOther, the default, means the earlier file is unknown: there is no path, the open failed for
  // a reason other than absence, or a read failed. RestoreGrid then leaves the file alone.
  enum Kind { kAbsent, kFile, kOther } kind = kOther;
  std::string path;
  std::string bytes;
};

GridBefore KeepGrid(const char *reference) {
  GridBefore before;
  before.path = GetGridFileName(reference);
  if (before.path.empty()) return before;
  int fd = OpenRegularFile(before.path.c_str(), O_RDONLY);
  if (fd < 0) {
    // Only a missing file counts as absent, so a rollback deletes the grid that the write created.
    if (errno == ENOENT) before.kind = GridBefore::kAbsent;
    return before;
  }
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    before.bytes.append(buffer, static_cast<size_t>(n));
  // A read error leaves the kind kOther even though some bytes were kept, so a partial copy is
  // never put back.
  if (n == 0) before.kind = GridBefore::kFile;
  close(fd);
  return before;
}

void RestoreGrid(const char *reference, const GridBefore &before) {
  if (before.kind == GridBefore::kAbsent) {
    std::remove(before.path.c_str());
  } else if (before.kind == GridBefore::kFile) {
    if (before.bytes.empty()) {
      // Put back like every grid write: beside it, then renamed, so a link
      // at the path is replaced and never written through.
      std::string temporary;
      int fd = CreateTempFileBeside(before.path.c_str(), &temporary);
      if (fd >= 0) CommitTempFile(fd, temporary.c_str(), before.path.c_str());
    } else {
      PutGridData(reference, before.bytes.data(), static_cast<int>(before.bytes.size()));
    }
  }
}

// The "Change grid" history row, the entry with its own history row and
// the grid file, in one transaction: the grid is written last, before the
// commit, and put back when the commit fails.
int WriteEntryAndGrid(AuthEntry *entry, const char *grid, const char *handler) {
  if (ODBCBeginTransaction() < 0) {
    ODBCReportCurrentError();
    return kUserDataNotWritten;
  }
  entry->action = EntryActionChangeGrid;
  // The history row is written as "Change grid" and the action is set back at once, so the entry's
  // own update records "Change user data".
  int r = ODBCAddAuthHistory(entry);
  entry->action = EntryActionChangeUserData;
  if (r == 0) r = ODBCUpdateAuthEntryWithHistory(entry);
  if (r != 0) {
    ODBCEndTransaction(0);
    WriteLogMessage(0, "%s:Unable to write updated entry to database", handler);
    return kUserDataNotWritten;
  }
  // The snapshot is taken after the rows are written but before the grid changes, so a failed
  // commit can put back exactly what was there.
  GridBefore before = KeepGrid(entry->reference);
  if (PutGridData(entry->reference, grid, static_cast<int>(strlen(grid))) < 0) {
    ODBCEndTransaction(0);
    WriteLogMessage(0, "%s:Unable to store grid data of %s", handler, entry->reference);
    return kUserDataGridFailed;
  }
  // 0 means all of it is stored, and -2 also means committed. Any other result is taken as not
  // committed, so the grid file is restored to match the rows.
  int end = ODBCEndTransaction(1);
  if (end == 0) return kUserDataStored;
  ODBCReportCurrentError();
  if (end == -2) return kUserDataStored;  // committed; only autocommit stayed off
  RestoreGrid(entry->reference, before);
  WriteLogMessage(0, "%s:Unable to write updated entry to database", handler);
  return kUserDataNotWritten;
}

}  // namespace

AuthEntry *FindEntryForUserData(const char *handler, const char *reference, AuthEntry *into) {
  int searchFailed = 0;
  AuthEntry *found = ODBCFindCurrentAuthEntry(reference, into, &searchFailed);
  // searchFailed only chooses the log line, telling a database error apart from an entry that does
  // not exist; both give nullptr.
  if (found == nullptr)
    WriteLogMessage(0,
                    searchFailed
                        ? "%s:Cannot update user data of %s as the database could not be searched\n"
                        : "%s:Cannot update user data of %s as cannot find it in the database\n",
                    handler, reference);
  return found;
}

int ValidateEntryUserData(AuthEntry *entry, const UserDataChange &change, const char *actionedBy,
                          char *message, char *response, size_t responseSize) {
  return ValidateUserData(entry, actionedBy, change.text, change.length, message, change.mode,
                          change.grid, response, responseSize);
}

int StoreValidatedUserData(AuthEntry *entry, uint32_t uid, bool clearPending, const char *grid,
                           const char *handler) {
  // The pending bit is cleared in the caller's record before any write and is not set back if the
  // write fails.
  if (clearPending) entry->status &= ~kStatusUserDataPending;
  entry->entryTime = static_cast<uint32_t>(time(nullptr));
  SignEntryByUid(entry, uid);
  entry->action = EntryActionChangeUserData;
  if (grid != nullptr) {
    // An empty grid cannot be stored; nothing is written then either.
    if (grid[0] == '\0') {
      WriteLogMessage(0, "%s:Unable to store empty grid data of %s", handler, entry->reference);
      return kUserDataGridFailed;
    }
    return WriteEntryAndGrid(entry, grid, handler);
  }
  if (ODBCUpdateAuthEntryWithHistory(entry) != 0) {
    WriteLogMessage(0, "%s:Unable to write updated entry to database", handler);
    return kUserDataNotWritten;
  }
  return kUserDataStored;
}

int UpdateEntryUserData(AuthEntry *entry, const UserDataChange &change, uint32_t uid,
                        const char *actionedBy, char *message, int *validation) {
  *validation = ValidateEntryUserData(entry, change, actionedBy, message, nullptr, 0);
  // A rejected change still returns kUserDataStored, with the reason in *validation, so callers
  // must check *validation as well as the result.
  if (*validation != 0) return kUserDataStored;
  bool clearPending = (change.mode & kUserDataWithOther) != 0;
  // The grid is read through the caller's pointer only after validation, because the validation
  // may have replaced the text.
  return StoreValidatedUserData(entry, uid, clearPending,
                                change.grid != nullptr ? *change.grid : nullptr, change.handler);
}
