// Responses to an entry (8002, 8015), reminders (8004), moving an entry to
// another route (8011) and deleting it (8014).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/entries/entry_answer.h"
#include "server/entries/entry_delete.h"
#include "server/entries/entry_reminder.h"
#include "server/entries/entry_route.h"
#include "server/handlers/entries.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/handler_options.h"
#include "server/handlers/request.h"
#include "server/handlers/request_items.h"
#include "server/model/authentry.h"
#include "server/users/users.h"

namespace {

// The longest route name the entry's field holds.
constexpr size_t kRouteNameMax = sizeof(AuthEntry::routeName) - 1;
// The level from which a user may move entries to another route.
constexpr int kRouteChangeLevel = 2;

// {2 or 4, r}, then {2, 0}, then close.
int SendStateReply(OrvixConnection *conn, int r) {
  if (SendMsgHeader(conn, r < 0 ? ReplyFailed : ReplyAccepted, static_cast<uint32_t>(r)) != 0)
    return -1;
  return ReplyAndClose(conn, ReplyAccepted, 0);
}

// The response of 8002 and 8015 once its items are read.
int ReplyToAnswer(const RequestContext &request, const char *reference, const char *name,
                  uint32_t response, uint32_t notify) {
  int r = AnswerEntry(reference, name, request.uid, static_cast<int32_t>(response),
                      static_cast<int>(notify), request.user, request.logonUserName);
  return SendStateReply(request.conn, r);
}

// The reference (malloc'd), the response and the notify word of 8002 and
// 8015; nullptr after the connection was closed.
char *ReceiveStateItems(const RequestContext &request, uint32_t *response, uint32_t *notify) {
  char *reference = ReceiveReference(request.conn, request.header);
  if (reference == nullptr) return nullptr;
  if (ReceiveInt(request.conn, response) != 0 || ReceiveInt(request.conn, notify) != 0) {
    free(reference);
    return nullptr;
  }
  return reference;
}

}  // namespace

int IPSetEntryState(const RequestContext &request) {
  uint32_t response = 0, notify = 0;
  char *reference = ReceiveStateItems(request, &response, &notify);
  if (reference == nullptr) return -1;
  WriteLogMessage(0, "IPSetEntryState:Ref is %s, response is %d, notify current user is %d",
                  reference, static_cast<int>(response), static_cast<int>(notify));
  int result = ReplyToAnswer(request, reference, nullptr, response, notify);
  free(reference);
  return result;
}

int IPSetEntryStateByName(const RequestContext &request) {
  uint32_t response = 0, notify = 0;
  char *reference = ReceiveStateItems(request, &response, &notify);
  if (reference == nullptr) return -1;
  char *name = nullptr;
  uint32_t length = 0;
  CountedTextRead read = ReceiveCountedText(request.conn, kMaxRequestTextLength, &name, &length);
  int result = -1;
  if (read == CountedTextRead::kTooLong) {
    WriteLogMessage(0, "IPSetEntryStateByName:Unable to allocate %d bytes for recipient name",
                    static_cast<int>(length));
    result = SendStateReply(request.conn, -1);
  } else if (read == CountedTextRead::kRead) {
    result = ReplyToAnswer(request, reference, name, response, notify);
  }
  free(name);
  free(reference);
  return result;
}

int IPIncReminderCount(const RequestContext &request) {
  char *reference = ReceiveReference(request.conn, request.header);
  if (reference == nullptr) return -1;
  int r = SendEntryReminder(reference, request.uid, request.logonUserName);
  int result = ReplyAndClose(request.conn, r < 0 ? ReplyFailed : ReplyAccepted, r);
  free(reference);
  return result;
}

int IPDeleteEntry(const RequestContext &request) {
  char *reference = ReceiveReference(request.conn, request.header);
  if (reference == nullptr) return -1;
  bool administrator = IsAdministrator(request.uid) != 0;
  bool permitted = GetHandlerOptions().allowDelete != 0;
  int result;
  if (!administrator || !permitted) {
    if (!administrator)
      ReportOrvixError("User tried to delete %s but does not have administrator priviledge",
                       reference);
    if (!permitted)
      WriteLogMessage(0, "User tried to delete %s but server does not permit it", reference);
    result = ReplyAndClose(request.conn, ReplyNotPermitted, 0);
  } else {
    // A deletion that failed is told as a failure, with the store's code.
    int r = DeleteAuthEntry(reference, FindUserByUID(request.uid), request.logonUserName);
    result = ReplyAndClose(request.conn, r < 0 ? ReplyFailed : ReplyAccepted, r);
  }
  free(reference);
  return result;
}

int IPSetAuthRoute(const RequestContext &request) {
  char *reference =
      ReceiveTestedReference(request, "IPSetAuthRoute", "Reference passed was longer than maximum",
                             "Unable to get route from client");
  if (reference == nullptr) return -1;
  char *routeName = nullptr;
  uint32_t length = 0;
  CountedTextRead read =
      ReceiveCountedText(request.conn, kMaxRequestTextLength, &routeName, &length);
  uint32_t version = 0;
  if (read == CountedTextRead::kNoCount || read == CountedTextRead::kNoText ||
      (read == CountedTextRead::kRead && ReceiveInt(request.conn, &version) != 0)) {
    free(reference);
    free(routeName);
    return -1;
  }
  int result = 0;
  if (IsAdministrator(request.uid) == 0 && GetUserLevel(request.uid) < kRouteChangeLevel) {
    ReportOrvixError("User tried to change %s to route %s but not got permission", reference,
                     routeName != nullptr ? routeName : "");
    result = ReplyAndClose(request.conn, ReplyNotPermitted, 0);
  } else if (read == CountedTextRead::kTooLong || strlen(routeName) > kRouteNameMax) {
    // A name that cannot be held, or does not fit the entry's field, could
    // only be stored cut, as the name of another route.
    WriteLogMessage(0, "IPSetAuthRoute:Route name of %d bytes is too long for %s",
                    static_cast<int>(length), reference);
    result = ReplyAndClose(request.conn, ReplyFailed, -1);
  } else {
    AuthEntry moved;
    int r = MoveEntryToRoute(reference, routeName, static_cast<int32_t>(version), request.uid,
                             request.user, request.logonUserName, &moved);
    if (r < 0) {
      result = ReplyAndClose(request.conn, ReplyFailed, r);
    } else {
      // The entry is moved whether or not the client took the reply; then
      // an auto-accept first state is answered for the caller at once.
      ReplyAndClose(request.conn, ReplyAccepted, 0);
      FollowRouteMove(reference, &moved, request.uid, request.user, request.logonUserName);
    }
  }
  free(routeName);
  free(reference);
  return result;
}
