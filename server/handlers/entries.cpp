// Adding an entry (8000) and an entry with its grid data (8063).
#include "server/handlers/entries.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/entries/engine_results.h"
#include "server/entries/entry_fields.h"
#include "server/entries/entry_state.h"
#include "server/entries/state_mail.h"
#include "server/forms/grid_files.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/request_items.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_states.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

// The header length that announces a document GUID after the entry.
constexpr uint32_t kEntryWithGuidLength = static_cast<uint32_t>(-kAuthEntrySize);

struct NewEntry {
  AuthEntry entry;
  char guid[kDocGuidMax + 1];  // empty: none came
};

enum class ItemsRead { kRead, kRefused, kEnded };

// Steps 1 to 4 of both adds: the entry image and, when the header says so,
// the document GUID. kRefused has replied {4, 0}; kEnded has lost the
// connection.
ItemsRead ReceiveNewEntry(const RequestContext &request, bool withGrid, NewEntry *added) {
  WriteLogMessage(0, "IPAddEntry:In add entry");
  uint32_t length = request.header.length;
  bool withGuid = length == kEntryWithGuidLength;
  if (withGuid) length = kAuthEntrySize;
  if (length != static_cast<uint32_t>(kAuthEntrySize)) {
    if (withGrid)
      ReportOrvixError("Structure sizes dont match in AddEntry");
    else
      WriteLogMessage(0, "Structure sizes do not match in AddEntry server=%d, client=%d",
                      kAuthEntrySize, static_cast<int>(length));
    ReplyAndClose(request.conn, ReplyFailed, 0);
    return ItemsRead::kRefused;
  }
  unsigned char image[kAuthEntrySize];
  if (ReceiveBytes(request.conn, image, sizeof image) != 0) {
    ReportOrvixError("Cannot read structure from client in AddEntry");
    return ItemsRead::kEnded;
  }
  // Every text field ends in a NUL, whatever the client sent.
  DecodeAuthEntry(image, &added->entry);
  memset(added->guid, 0, sizeof added->guid);
  if (!withGuid) return ItemsRead::kRead;
  uint32_t size = 0;
  if (ReceiveInt(request.conn, &size) != 0) {
    WriteLogMessage(0, "IPAddEntry:Cannot get size of DocGUID from client");
    return ItemsRead::kEnded;
  }
  if (size < 1 || size > static_cast<uint32_t>(kDocGuidMax)) {
    WriteLogMessage(0, "IPAddEntry:DocGUID is unpexected size at %d bytes", static_cast<int>(size));
    ReplyAndClose(request.conn, ReplyFailed, 0);
    return ItemsRead::kRefused;
  }
  if (ReceiveBytes(request.conn, added->guid, size) != 0) {
    WriteLogMessage(0, "IPAddEntry:Error getting DocGUID from client");
    return ItemsRead::kEnded;
  }
  return ItemsRead::kRead;
}

// Steps 5 and 6: the route (default_route for an unknown one) and state
// must be known. A client may send 1024 or 2048, which every route name
// passes, yet the entry starts at state 1 of its route: that route must
// exist, or nobody could ever answer the entry.
bool AcceptRoute(AuthEntry *entry) {
  const std::string &defaultRoute = GetRulesOptions().defaultRoute;
  if (FindRoute(entry->routeName) == nullptr && !defaultRoute.empty()) {
    PutFixedText(entry->routeName, sizeof entry->routeName, defaultRoute.c_str());
    entry->routeVersion = 1;
  }
  bool known = IsKnownRouteState(entry) != 0;
  if (known && (entry->stateNumber == CompletedOkState || entry->stateNumber == CompletedFailState))
    known = FindRoute(entry->routeName) != nullptr;
  if (!known)
    WriteLogMessage(0, "IPAddEntry:Unknown route %s or state %d, entry not added", entry->routeName,
                    static_cast<int>(entry->stateNumber));
  return known;
}

// Steps 7 to 9 up to the reply: the entry with its unique reference, its
// first history row and, for 8063, its grid, all or nothing. 0, or -1.
int StoreNewEntry(NewEntry *added, const unsigned char *grid, uint32_t gridSize,
                  const char *handler, const AuthUser *actor) {
  AuthEntry *entry = &added->entry;
  char clientReference[sizeof entry->reference];
  memcpy(clientReference, entry->reference, sizeof clientReference);
  if (ODBCBeginTransaction() < 0) {
    ODBCReportCurrentError();
    return -1;
  }
  // The GUID pair is stored after the commit: its failure is ignored and
  // must not take the entry with it.
  int r = ODBCAddNewAuthEntry(entry, nullptr);
  if (r == 0) r = ODBCAddAuthHistory(entry);
  bool gridWritten = false;
  if (r == 0 && grid != nullptr) {
    r = PutGridData(entry->reference, reinterpret_cast<const char *>(grid),
                    static_cast<int>(gridSize));
    if (r < 0)
      WriteLogMessage(0, "%s:Unable to store grid data of %s (%d), entry not added", handler,
                      entry->reference, r);
    gridWritten = r == 0;
  }
  if (r < 0) {
    ODBCEndTransaction(0);
    return -1;
  }
  int end = ODBCEndTransaction(1);
  if (end != 0) ODBCReportCurrentError();
  if (end == -1) {
    if (gridWritten) DeleteEntryFiles(entry->reference);
    return -1;
  }
  AuditNewDocument(entry, added->guid[0] != '\0' ? added->guid : nullptr, actor);
  if (strcmp(clientReference, entry->reference) != 0)
    WriteLogMessage(0, "IPAddEntry:%s is already in database, adding as >>%s\n", clientReference,
                    entry->reference);
  return 0;
}

// Step 10, after the reply and the close: mail the first recipient, or
// answer an auto-accept first state for the caller.
void FollowNewEntry(AuthEntry *entry, uint32_t uid, const AuthUser *actor, const char *failText) {
  if (IsAutoAcceptState(entry)) {
    char reference[sizeof entry->reference];
    memcpy(reference, entry->reference, sizeof reference);
    SetEntryState(reference, nullptr, uid, EntryResponseAccept, 0, actor);
  } else {
    SendGroupMailIfNeeded(entry, entry->stateNumber, failText);
  }
}

// The entry names who added it: the caller. Only an administrator may add
// it in another user's name, the one in the image (none: their own).
void SignNewEntry(AuthEntry *entry, uint32_t uid) {
  if (entry->username[0] != '\0' && IsAdministrator(uid) != 0) return;
  SignEntryByUid(entry, uid);
}

int AddEntry(const RequestContext &request, NewEntry *added, const unsigned char *grid,
             uint32_t gridSize, const char *handler) {
  AuthEntry *entry = &added->entry;
  SignNewEntry(entry, request.uid);
  if (!AcceptRoute(entry) || StoreNewEntry(added, grid, gridSize, handler, request.user) != 0)
    return ReplyAndClose(request.conn, ReplyFailed, 0);
  // The header and the reference leave in one send: the client, waiting
  // for both, is woken once.
  uint32_t n = static_cast<uint32_t>(strlen(entry->reference) + 1);
  unsigned char reply[kMsgHeaderSize + sizeof entry->reference];
  EncodeMsgHeader(OrvixMsgHeader{ReplyAccepted, n}, reply);
  memcpy(reply + kMsgHeaderSize, entry->reference, n);
  if (SendBytes(request.conn, reply, kMsgHeaderSize + n) == 0) CloseConnection(request.conn);
  // The entry is stored whether or not the client took the reply.
  std::string failText = std::string(handler) + ":Error sending email, entry added however";
  FollowNewEntry(entry, request.uid, request.user, failText.c_str());
  return 0;
}

}  // namespace

int IPAddEntry(const RequestContext &request) {
  NewEntry added;
  ItemsRead read = ReceiveNewEntry(request, false, &added);
  if (read != ItemsRead::kRead) return read == ItemsRead::kRefused ? 0 : -1;
  return AddEntry(request, &added, nullptr, 0, "IPAddEntry");
}

int IPAddEntryWithGrid(const RequestContext &request) {
  NewEntry added;
  ItemsRead read = ReceiveNewEntry(request, true, &added);
  if (read != ItemsRead::kRead) return read == ItemsRead::kRefused ? 0 : -1;
  uint32_t size = 0;
  if (ReceiveInt(request.conn, &size) != 0) {
    WriteLogMessage(0, "Cannot get size of grid from client in IPAddEntryWithGrid");
    return -1;
  }
  if (static_cast<int32_t>(size) < 1) {
    WriteLogMessage(0, "Invalid grid size (%d) passed to IPAddEntryWithGrid from client",
                    static_cast<int32_t>(size));
    return ReplyAndClose(request.conn, ReplyFailed, 0);
  }
  unsigned char *grid =
      size <= kMaxGridDataLength ? static_cast<unsigned char *>(malloc(size)) : nullptr;
  if (grid == nullptr) {
    WriteLogMessage(0, "Unable to allocate %d bytes for grid buffer in IPAddEntryWithGrid",
                    static_cast<int>(size));
    return ReplyAndClose(request.conn, ReplyFailed, 0);
  }
  if (ReceiveBytes(request.conn, grid, size) != 0) {
    WriteLogMessage(0, "Error reading grid data from client in IPAddEntryWithGrid");
    free(grid);
    return -1;
  }
  UnscrambleData(grid, static_cast<int>(size), kSeedGridData);
  int result = AddEntry(request, &added, grid, size, "IPAddEntryWithGrid");
  free(grid);
  return result;
}
