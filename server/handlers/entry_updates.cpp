// Changing an entry's texts: comment (8023), other data (8035), user data
// (8022, 8036, 8047 with grid data), grid data alone (8048) and the archive
// search fields (8058).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/checksum.h"
#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/entries/entry_grid.h"
#include "server/entries/entry_search.h"
#include "server/entries/entry_text.h"
#include "server/entries/entry_user_data.h"
#include "server/forms/tag_file.h"
#include "server/forms/user_data_text.h"
#include "server/handlers/entries.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/request.h"
#include "server/handlers/request_items.h"
#include "server/handlers/user_data_update.h"
#include "server/model/authentry.h"
#include "server/users/users.h"

namespace {

// What tells 8023 and 8035 apart: the log lines, each with the handler's
// name, and the action.
struct TextChange {
  const char *allocateFailure;  // %d: the bytes asked for
  const char *readFailure;
  // Passed whole to ChangeEntryText; its handler member also names the request to
  // ReceiveTestedReference, and its two formats, each with one %s, are for an entry that cannot be
  // found and for a failed database search.
  EntryTextLog log;
  EntryAction action;
};

const TextChange kCommentChange = {
    "IPSetAuthComment:Unable to allocate %d bytes for comment",
    "IPSetAuthComment:Unable to read comment from client",
    {"IPSetAuthComment",
     "IPSetAuthComment:Cannot update user data of %s as cannot find it in the database\n",
     "IPSetAuthComment:Cannot update user data of %s as the database could not be searched\n"},
    EntryActionChangeComment};
const TextChange kOtherChange = {
    "IPSetAuthOther:Unable to allocate %d bytes for user data other",
    "IPSetAuthOther:Unable to read user data other",
    {"IPSetAuthOther",
     "IPSetAuthOther:Cannot update user data other of %s as cannot find it in the database\n",
     "IPSetAuthOther:Cannot update user data other of %s as the database could not be searched\n"},
    EntryActionChangeOther};

// Reads the tested reference, then one counted text, and changes the entry only when both arrive.
// A text over kMaxRequestTextLength is refused with ReplyFailed and -1; a missing text or count
// returns -1 with no reply.
int ChangeText(const RequestContext &request, const TextChange &change) {
  char *reference = ReceiveTestedReference(request, change.log.handler);
  if (reference == nullptr) return -1;
  char *text = nullptr;
  uint32_t length = 0;
  CountedTextRead read = ReceiveCountedText(request.conn, kMaxRequestTextLength, &text, &length);
  int result = -1;
  if (read == CountedTextRead::kTooLong) {
    // The logged size is one more than the received length, e.g. 100 for a length of 99.
    WriteLogMessage(0, change.allocateFailure, static_cast<int>(length + 1u));
    result = ReplyAndClose(request.conn, ReplyFailed, -1);
  } else if (read == CountedTextRead::kNoText) {
    // This branch and the next leave result at -1 and send nothing to the client.
    WriteLogMessage(0, "%s", change.readFailure);
  } else if (read == CountedTextRead::kNoCount) {
    // The connection layer has reported it.
  } else {
    // Only kEntryTextChanged is accepted; the code itself is the reply's value either way.
    int r = ChangeEntryText(reference, text, change.action, change.log, request.uid);
    result = ReplyAndClose(request.conn, r == kEntryTextChanged ? ReplyAccepted : ReplyFailed, r);
  }
  // Both frees run on every branch; text is still null when nothing was read, and free of null
  // does nothing.
  free(text);
  free(reference);
  return result;
}

// 8022, 8036 and 8047: read, validate, write.
int ChangeUserData(const RequestContext &request, const char *handler, int mode, GridItem gridItem,
                   const char *validationFailure) {
  UserDataItems items;
  int result = -1;
  AuthEntry entry;
  // items and entry are filled by this call; on a null return result holds the value to give back,
  // -1 unless the call stored another.
  if (ReceiveUserDataOfEntry(request, handler, gridItem, &items, &entry, &result) == nullptr)
    return result;
  char message[kFormsMessageSize] = "";
  // The grid goes along only when one was received; mode is handed on unchanged to
  // UpdateEntryUserData.
  UserDataChange change = {handler, items.userData, items.userDataLength,
                           items.grid != nullptr ? &items.grid : nullptr, mode};
  int validation = 0;
  int r =
      UpdateEntryUserData(&entry, change, request.uid, request.logonUserName, message, &validation);
  // A nonzero validation outranks r: the reference and the code are logged, and the message the
  // update wrote goes back through SendValidationFailure.
  if (validation != 0) {
    WriteLogMessage(0, validationFailure, items.reference, validation);
    return SendValidationFailure(request, validation, message);
  }
  return ReplyAndClose(request.conn, r == 0 ? ReplyAccepted : ReplyFailed, r);
}

}  // namespace

int IPSetAuthComment(const RequestContext &request) { return ChangeText(request, kCommentChange); }

int IPSetAuthOther(const RequestContext &request) { return ChangeText(request, kOtherChange); }

// Mode 0 and no grid; the next two handlers add kUserDataWithOther, and the last also asks for the
// grid with GridItem::kRequired.
int IPSetAuthUserData(const RequestContext &request) {
  return ChangeUserData(
      request, "IPSetAuthUserData", 0, GridItem::kNone,
      "IPSetAuthUserData:Cannot update user data of %s failed validation with %d");
}

int IPSetAuthUserAndOtherData(const RequestContext &request) {
  return ChangeUserData(
      request, "IPSetAuthUserAndOtherData", kUserDataWithOther, GridItem::kNone,
      "IPSetAuthUserAndOtherData:Cannot update user data of %s failed validation with %d");
}

int IPSetAuthData(const RequestContext &request) {
  return ChangeUserData(request, "IPSetAuthData", kUserDataWithOther, GridItem::kRequired,
                        "IPSetAuthData:Cannot update user data of %s, failed validation with %d");
}

// Reads the tested reference, a 32-bit size and that many scrambled bytes, then unscrambles them
// in place with kSeedGridData. A size over kMaxGridDataLength or a failed allocation gets
// ReplyFailed with 0; a failed read of the size or the bytes returns -1 with no reply.
int IPSetAuthGridData(const RequestContext &request) {
  char *reference = ReceiveTestedReference(request, "IPSetAuthGridData");
  if (reference == nullptr) return -1;
  uint32_t size = 0;
  if (ReceiveInt(request.conn, &size) != 0) {
    WriteLogMessage(0, "IPSetAuthGridData:Unable to get grid buffer size");
    free(reference);
    return -1;
  }
  // One byte at least, so that an empty grid still has a buffer.
  unsigned char *data = size <= kMaxGridDataLength
                            ? static_cast<unsigned char *>(calloc(size ? size : 1, 1))
                            : nullptr;
  int result = -1;
  if (data == nullptr) {
    WriteLogMessage(0, "IPSetAuthGridData:Unable to allocate %d bytes for grid data buffer",
                    static_cast<int>(size));
    result = ReplyAndClose(request.conn, ReplyFailed, 0);
  } else if (ReceiveBytes(request.conn, data, size) != 0) {
    WriteLogMessage(0, "IPSetAuthGridData:Unable to get grid data from client");
  } else {
    UnscrambleData(data, static_cast<int>(size), kSeedGridData);
    // The last byte sent is the text's NUL: it is not stored.
    int r = 0;
    // StoreEntryGrid reports success as a bool and leaves its code in r for the accepted reply; a
    // size of 6, for example, stores 5 characters.
    if (StoreEntryGrid(reference, reinterpret_cast<const char *>(data), static_cast<int>(size) - 1,
                       "IPSetAuthGridData", &r))
      result = ReplyAndClose(request.conn, ReplyAccepted, r);
    else
      result = ReplyAndClose(request.conn, ReplyFailed, 0);
  }
  free(data);
  free(reference);
  return result;
}

// Administrator only. Reads the reference, sized by the request header and capped at
// kMaxTestedReferenceLength, then three counted values in order. The first refusal, from the
// checks or from UpdateSearchData, is written into error, logged and sent as text with
// ReplyFailed; an empty error means ReplyAccepted with 0. A failed read returns -1 with no reply.
int IPUpdateSearchData(const RequestContext &request) {
  // Each value's field holds 32 characters and the NUL that a value of
  // 32 bytes would otherwise lack.
  constexpr uint32_t kSearchValueMax = 32;
  static const char *const kTooLong[3] = {"IPUpdateSearchData:ArchTable value is too long",
                                          "IPUpdateSearchData:ArchField value is too long",
                                          "IPUpdateSearchData:ArchValue value is too long"};
  char error[512] = "";
  // The zero initialiser ends each value wherever it stops, e.g. n = 5 leaves bytes 5 to 32 as
  // NUL.
  char values[3][kSearchValueMax + 1] = {};
  char *reference = nullptr;
  if (IsAdministrator(request.uid) == 0) {
    snprintf(error, sizeof error,
             "IPUpdateSearchData:This function can only be used by administrator class users");
  } else if (request.header.length > kMaxTestedReferenceLength) {
    snprintf(error, sizeof error,
             "IPUpdateSearchData:Reference passed from client longer than maximum allowed");
  } else {
    reference = ReceiveString(request.conn, request.header);
    if (reference == nullptr) return -1;
    // The loop stops at the first over-long value; the values after it are not read from the
    // connection.
    for (int i = 0; i < 3 && error[0] == '\0'; i++) {
      uint32_t n = 0;
      if (ReceiveInt(request.conn, &n) != 0) {
        free(reference);
        return -1;
      }
      if (n > kSearchValueMax) {
        snprintf(error, sizeof error, "%s", kTooLong[i]);
      } else if (ReceiveBytes(request.conn, values[i], n) != 0) {
        free(reference);
        return -1;
      }
    }
    // An empty error after UpdateSearchData is taken as success.
    if (error[0] == '\0')
      UpdateSearchData(reference, values[0], values[1], values[2], error, sizeof error);
  }
  free(reference);
  if (error[0] == '\0') return ReplyAndClose(request.conn, ReplyAccepted, 0);
  WriteLogMessage(0, "%s", error);
  return SendTextReplyAndClose(request.conn, ReplyFailed, error);
}
