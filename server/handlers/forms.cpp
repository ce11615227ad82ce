// The requests that run a forms-engine job: store mail (8009), mail to the
// administrator (8024), validation with a response (8052), grid combo
// look-up (8055), whether the allowed-routes form exists (8061).
#include "server/handlers/forms.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/logline.h"
#include "common/strings.h"
#include "server/connection/connection.h"
#include "server/entries/entry_find.h"
#include "server/entries/entry_user_data.h"
#include "server/forms/job_files.h"
#include "server/forms/mail_jobs.h"
#include "server/forms/tag_file.h"
#include "server/forms/user_data_text.h"
#include "server/forms/validation.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/request_items.h"
#include "server/handlers/user_data_update.h"
#include "server/model/authentry.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

// The response text a validation of 8052 may give.
constexpr size_t kValidationResponseSize = 512000;

}  // namespace

// Reads a reference and four counted texts, from, to, subject and body, stopping at the first that
// fails. A too-long part is refused with its code from kRefusals, e.g. the subject gives -5; any
// other read failure returns -1 with no reply. StoreMail's result is sent with ReplyAccepted.
int IPStoreMail(const RequestContext &request) {
  char *reference = ReceiveReference(request.conn, request.header);
  if (reference == nullptr) return -1;
  // From, to, subject, body; a part that cannot be held is answered with
  // its own code.
  static const int kRefusals[4] = {-1, -3, -5, -7};
  // Unread parts stay null, so the loop at the end frees all four.
  char *parts[4] = {};
  int result = 0;
  bool read = true;
  for (int i = 0; i < 4 && read; i++) {
    uint32_t length = 0;
    CountedTextRead r = ReceiveCountedText(request.conn, kMaxRequestTextLength, &parts[i], &length);
    if (r == CountedTextRead::kTooLong) {
      result = ReplyAndClose(request.conn, ReplyFailed, kRefusals[i]);
      read = false;
    } else if (r != CountedTextRead::kRead) {
      result = -1;
      read = false;
    }
  }
  if (read) {
    // Only an administrator may send in another's name.
    const AuthUser *caller = FindUserByUID(request.uid);
    const char *from = parts[0];
    // A non-administrator not found among the users sends with an empty sender.
    if (IsAdministrator(request.uid) == 0) from = caller != nullptr ? caller->email : "";
    int r = StoreMail(reference, from, parts[1], parts[2], parts[3]);
    result = ReplyAndClose(request.conn, ReplyAccepted, r);
  }
  for (char *part : parts) free(part);
  free(reference);
  return result;
}

// Reads the user data and optional grid of an entry, validates them with a response, sends the
// response part, then either the validation failure or the outcome of storing the validated data.
// A null from ReceiveUserDataOfEntry ends the request with result, which starts at -1.
int IPActionValidateUD(const RequestContext &request) {
  const char *handler = "IPActionValidateUD";
  UserDataItems items;
  int result = -1;
  AuthEntry entry;
  if (ReceiveUserDataOfEntry(request, handler, GridItem::kOptional, &items, &entry, &result) ==
      nullptr)
    return result;
  char message[kFormsMessageSize] = "";
  // Zero-filled, so an empty response is recognised by its first byte.
  char *response = static_cast<char *>(calloc(kValidationResponseSize, 1));
  if (response == nullptr) {
    WriteLogMessage(1, "%s:Unable to allocate %d bytes for response", handler,
                    static_cast<int>(kValidationResponseSize));
    return ReplyAndClose(request.conn, ReplyFailed, -1);
  }
  UserDataChange change = {handler, items.userData, items.userDataLength,
                           items.grid != nullptr ? &items.grid : nullptr,
                           kUserDataWithOther | kUserDataWithAction};
  WriteLogMessage(0, "IPActionValidateUD:About to validate userdata");
  int c = ValidateEntryUserData(&entry, change, request.logonUserName, message, response,
                                kValidationResponseSize);
  WriteLogMessage(0, "IPActionValidateUD:Done validate userdata");
  // The response part comes first, whatever the validation gave.
  int sent =
      response[0] != '\0' ? SendCountedText(request.conn, response) : SendInt(request.conn, 0);
  free(response);
  // A failed send ends the request with -1 and nothing more is sent.
  if (sent != 0) return -1;
  if (c != 0) {
    // Only negative codes are logged; every nonzero code goes to SendValidationFailure with the
    // message.
    if (c < 0)
      WriteLogMessage(0,
                      "IPActionValidateUD:Cannot update user data of %s, failed validation with %d",
                      items.reference, c);
    return SendValidationFailure(request, c, message);
  }
  int r = StoreValidatedUserData(&entry, request.uid, true, items.grid, handler);
  // Store code 0 is accepted; any other is sent as a failure carrying that code.
  return ReplyAndClose(request.conn, r == 0 ? ReplyAccepted : ReplyFailed, r);
}

// Reads the user data and required grid, finds the current entry and runs UDGridComboLookup on it.
// The reply header carries the message length with its NUL, then the message, then the look-up
// text as a counted text, or a 0 int when there is none; CloseConnection is called only when all
// of that was sent.
int IPUDGridComboLookup(const RequestContext &request) {
  const char *handler = "IPUDGridComboLookup";
  UserDataItems items;
  std::string refusal;
  // Refusals are sent as their text; kEnded returns -1 with no reply.
  switch (ReceiveUserDataItems(request, handler, GridItem::kRequired, &items, &refusal)) {
    case UserDataRead::kEnded: return -1;
    case UserDataRead::kUserDataRefused:
    case UserDataRead::kGridRefused:
      return SendTextReplyAndClose(request.conn, ReplyFailed, refusal.c_str());
    case UserDataRead::kRead: break;
  }
  int searchFailed = 0;
  // The look-up fills the entry with the client's texts; the stored entry
  // itself is not changed.
  AuthEntry entry;
  // searchFailed tells a failed search from a missing entry and picks the text that is both logged
  // and sent.
  if (FindCurrentEntry(items.reference, &entry, &searchFailed) == nullptr) {
    char text[256];
    snprintf(text, sizeof text,
             searchFailed ? "IPUDGridComboLookup:Cannot perform grid combo lookup for %s as the "
                            "database could not be searched"
                          : "IPUDGridComboLookup:Cannot perform grid combo lookup for %s as cannot "
                            "find it in the database",
             items.reference);
    WriteLogMessage(0, "%s\n", text);
    return SendTextReplyAndClose(request.conn, ReplyFailed, text);
  }
  char message[kFormsMessageSize] = "";
  char *lookup =
      UDGridComboLookup(&entry, request.logonUserName, items.userData, items.userDataLength,
                        message, kUserDataWithOther | kUserDataWithAction, items.grid);
  // An empty message gives m = 1, so only its NUL is sent.
  uint32_t m = static_cast<uint32_t>(strlen(message) + 1);
  int result = -1;
  if (SendMsgHeader(request.conn, lookup != nullptr ? ReplyAccepted : ReplyFailed, m) == 0 &&
      SendBytes(request.conn, message, m) == 0) {
    int sent = lookup != nullptr ? SendCountedText(request.conn, lookup) : SendInt(request.conn, 0);
    if (sent == 0) {
      CloseConnection(request.conn);
      result = 0;
    } else if (lookup != nullptr) {
      WriteLogMessage(0, "IPUDGridComboLookup:Cannot send grid combo data to client");
    }
  }
  free(lookup);
  return result;
}

// Reads the subject from the header, then a 32-bit length and the body; a length over
// kMaxAdministratorMailLength or a failed allocation gets ReplyFailed with -1 before any body byte
// is read. SendAdministratorEmail's result goes back with ReplyAccepted.
int IPSendAdministratorEmail(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *subject = ReceiveString(conn, request.header);
  if (subject == nullptr) return -1;
  uint32_t n = 0;
  if (ReceiveInt(conn, &n) != 0) {
    free(subject);
    return -1;
  }
  // The announced length is capped before anything is made for it; the
  // body gets its NUL.
  char *body =
      n <= kMaxAdministratorMailLength ? static_cast<char *>(calloc(size_t(n) + 1, 1)) : nullptr;
  if (body == nullptr) {
    free(subject);
    return ReplyAndClose(conn, ReplyFailed, -1);
  }
  // For n = 10, 11 zeroed bytes were made, so byte 10 stays NUL after this read.
  if (ReceiveBytes(conn, body, n) != 0) {
    free(body);
    free(subject);
    return -1;
  }
  int result = SendAdministratorEmail(subject, body);
  free(body);
  free(subject);
  return ReplyAndClose(conn, ReplyAccepted, result);
}

// Reads nothing from the client; the accepted reply carries 1 when the allowed-routes job
// definition file exists, else 0.
int IPAllowedRoutesAvailable(const RequestContext &request) {
  int exists = DoesFileExist(JobDefinitionName(kJobAllowedRoutes).c_str());
  return ReplyAndClose(request.conn, ReplyAccepted, exists != 0 ? 1 : 0);
}
