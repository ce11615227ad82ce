#include "server/handlers/user_data_update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "common/logline.h"
#include "common/safefile.h"
#include "server/connection/connection.h"
#include "server/entries/entry_fields.h"
#include "server/forms/grid_files.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/request_items.h"
#include "server/model/authentry.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"

namespace {

// The grid file of a reference as it is before a write, to be put back
// when the write's transaction does not commit.
struct GridBefore {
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
    if (errno == ENOENT) before.kind = GridBefore::kAbsent;
    return before;
  }
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    before.bytes.append(buffer, static_cast<size_t>(n));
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
  int r = ODBCAddAuthHistory(entry);
  entry->action = EntryActionChangeUserData;
  if (r == 0) r = ODBCUpdateAuthEntryWithHistory(entry);
  if (r != 0) {
    ODBCEndTransaction(0);
    WriteLogMessage(0, "%s:Unable to write updated entry to database", handler);
    return kUserDataNotWritten;
  }
  GridBefore before = KeepGrid(entry->reference);
  if (PutGridData(entry->reference, grid, static_cast<int>(strlen(grid))) < 0) {
    ODBCEndTransaction(0);
    WriteLogMessage(0, "%s:Unable to store grid data of %s", handler, entry->reference);
    return kUserDataGridFailed;
  }
  int end = ODBCEndTransaction(1);
  if (end == 0) return kUserDataStored;
  ODBCReportCurrentError();
  if (end == -2) return kUserDataStored;  // committed; only autocommit stayed off
  RestoreGrid(entry->reference, before);
  WriteLogMessage(0, "%s:Unable to write updated entry to database", handler);
  return kUserDataNotWritten;
}

}  // namespace

UserDataItems::~UserDataItems() {
  free(reference);
  free(userData);
  free(grid);
}

UserDataRead ReceiveUserDataItems(const RequestContext &request, const char *handler, GridItem grid,
                                  UserDataItems *items, std::string *refusal) {
  items->reference = ReceiveTestedReference(request, handler);
  if (items->reference == nullptr) return UserDataRead::kEnded;
  char text[256];
  uint32_t n = 0;
  if (ReceiveInt(request.conn, &n) != 0) return UserDataRead::kEnded;
  items->userData =
      n > kMinUserDataLength ? AllocateRequestText(n, kMaxRequestTextLength) : nullptr;
  if (items->userData == nullptr) {
    snprintf(text, sizeof text, "%s:Unable to allocate %u bytes for user data", handler, n + 1u);
    WriteLogMessage(0, "%s", text);
    *refusal = text;
    return UserDataRead::kUserDataRefused;
  }
  if (ReceiveBytes(request.conn, items->userData, n) != 0) {
    WriteLogMessage(0, "%s:Unable to get user data from client", handler);
    return UserDataRead::kEnded;
  }
  items->userDataLength = n;
  if (grid == GridItem::kNone) return UserDataRead::kRead;
  uint32_t s = 0;
  if (ReceiveInt(request.conn, &s) != 0) {
    WriteLogMessage(0, "%s:Unable to get grid data from client", handler);
    return UserDataRead::kEnded;
  }
  if (s == 0 && grid == GridItem::kOptional) return UserDataRead::kRead;
  items->grid = AllocateRequestText(s, kMaxGridDataLength);
  if (items->grid == nullptr) {
    snprintf(text, sizeof text, "%s:Unable to allocate %u bytes for grid buffer", handler, s + 1u);
    WriteLogMessage(0, "%s", text);
    *refusal = text;
    return UserDataRead::kGridRefused;
  }
  if (ReceiveBytes(request.conn, items->grid, s) != 0) {
    WriteLogMessage(0, "%s:Unable to get grid data from client", handler);
    return UserDataRead::kEnded;
  }
  items->gridLength = s;
  return UserDataRead::kRead;
}

AuthEntry *ReceiveUserDataOfEntry(const RequestContext &request, const char *handler, GridItem grid,
                                  UserDataItems *items, AuthEntry *into, int *result) {
  std::string refusal;
  switch (ReceiveUserDataItems(request, handler, grid, items, &refusal)) {
    case UserDataRead::kEnded: *result = -1; return nullptr;
    case UserDataRead::kUserDataRefused:
    case UserDataRead::kGridRefused:
      *result = ReplyAndClose(request.conn, ReplyFailed, -1);
      return nullptr;
    case UserDataRead::kRead: break;
  }
  int searchFailed = 0;
  AuthEntry *found = ODBCFindCurrentAuthEntry(items->reference, into, &searchFailed);
  if (found == nullptr) {
    WriteLogMessage(0,
                    searchFailed
                        ? "%s:Cannot update user data of %s as the database could not be searched\n"
                        : "%s:Cannot update user data of %s as cannot find it in the database\n",
                    handler, items->reference);
    *result = ReplyAndClose(request.conn, ReplyFailed, -3);
  }
  return found;
}

int StoreValidatedUserData(AuthEntry *entry, uint32_t uid, bool clearPending, const char *grid,
                           const char *handler) {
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

int SendValidationFailure(const RequestContext &request, int code, const char *message) {
  if (SendMsgHeader(request.conn, ReplyFailed, static_cast<uint32_t>(code + 50)) != 0 ||
      SendCountedText(request.conn, message) != 0)
    return -1;
  CloseConnection(request.conn);
  return 0;
}
