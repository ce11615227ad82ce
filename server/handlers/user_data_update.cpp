/*
 * Reads a request's reference, its counted user data and, when the request has one, its counted
 * grid into a UserDataItems. Every buffer is owned by the items and freed by the destructor,
 * whatever point the read stopped at. ReceiveUserDataItems reports one of four outcomes, and
 * ReceiveUserDataOfEntry turns these into replies and looks up the referenced entry.
 * SendValidationFailure sends a failed header, with the code offset by 50, followed by a counted
 * message.
 */
#include "server/handlers/user_data_update.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/entries/entry_user_data.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/request_items.h"

// The destructor frees all three buffers, including ones that were left null or only partly filled
// when a read ended early.
UserDataItems::~UserDataItems() {
  free(reference);
  free(userData);
  free(grid);
}

UserDataRead ReceiveUserDataItems(const RequestContext &request, const char *handler, GridItem grid,
                                  UserDataItems *items, std::string *refusal) {
  // A null reference means the connection has already been dealt with, so the result is kEnded and
  // no reply is sent.
  items->reference = ReceiveTestedReference(request, handler);
  if (items->reference == nullptr) return UserDataRead::kEnded;
  char text[256];
  uint32_t n = 0;
  if (ReceiveInt(request.conn, &n) != 0) return UserDataRead::kEnded;
  // A length of kMinUserDataLength or less is refused without allocating, and so is a length above
  // kMaxRequestTextLength when AllocateRequestText rejects it.
  items->userData =
      n > kMinUserDataLength ? AllocateRequestText(n, kMaxRequestTextLength) : nullptr;
  if (items->userData == nullptr) {
    // The refusal text reports n + 1 bytes, and it is also handed back to the caller through
    // refusal.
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
  // An optional grid may be announced as length 0 and is then absent. For a grid that must be
  // present, 0 is passed on to AllocateRequestText.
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
    // kEnded gives -1 with no reply, a refused item gives a failed reply with value -1, and a
    // missing entry, checked below, gives a failed reply with value -3.
    case UserDataRead::kEnded: *result = -1; return nullptr;
    case UserDataRead::kUserDataRefused:
    case UserDataRead::kGridRefused:
      *result = ReplyAndClose(request.conn, ReplyFailed, -1);
      return nullptr;
    case UserDataRead::kRead: break;
  }
  AuthEntry *found = FindEntryForUserData(handler, items->reference, into);
  if (found == nullptr) *result = ReplyAndClose(request.conn, ReplyFailed, -3);
  return found;
}

int SendValidationFailure(const RequestContext &request, int code, const char *message) {
  // The header value is the code plus 50, so code 3 goes out as 53, followed by the counted
  // message text.
  if (SendMsgHeader(request.conn, ReplyFailed, static_cast<uint32_t>(code + 50)) != 0 ||
      SendCountedText(request.conn, message) != 0)
    return -1;
  CloseConnection(request.conn);
  return 0;
}
