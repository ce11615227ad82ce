// Adding an entry (8000) and an entry with its grid data (8063).
#include "server/handlers/entries.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/entries/entry_add.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/request.h"
#include "server/handlers/request_items.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"

namespace {

// The header length that announces a document GUID after the entry.
constexpr uint32_t kEntryWithGuidLength = static_cast<uint32_t>(-kAuthEntrySize);

struct NewEntry {
  AuthEntry entry;
  char guid[kDocGuidMax + 1];  // empty: none came
};

enum class ItemsRead { kRead, kRefused, kEnded };

// What both adds receive first: the 4,700-byte entry image and, when the
// header's length is -4,700 instead of 4,700, the document GUID after it
// (any other length is refused). kRefused has replied {4, 0}; kEnded has
// lost the connection.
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

// The entry is signed, its route checked and it is stored (with its first
// history row, grid and GUID); the reply with its reference and the close
// come before its mail or auto-accept answer.
int AddEntry(const RequestContext &request, NewEntry *added, const unsigned char *grid,
             uint32_t gridSize, const char *handler) {
  AuthEntry *entry = &added->entry;
  const char *docGuid = added->guid[0] != '\0' ? added->guid : nullptr;
  if (AddNewEntry(entry, docGuid, grid, gridSize, handler, request.uid, request.user) != 0)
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
  FollowNewEntry(entry, request.uid, request.user, request.logonUserName, failText.c_str());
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
