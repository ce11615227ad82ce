/*
 * Changes one text field of an entry, sets the matching action and writes it through
 * ODBCWriteAuthEntry; also fills an entry's username from a uid.
 */
#include "server/entries/entry_fields.h"

#include <cstring>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/entries/engine_results.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

constexpr size_t kFieldTextMax = 255;

// Shared tail of both setters: a negative write result is shifted by kEngineFieldWriteOffset, so
// callers can tell a failed write from the argument and length codes.
int SetEntryText(AuthEntry *entry, char *field, size_t width, const char *text,
                 EntryAction action) {
  PutFixedText(field, width, text);
  entry->action = action;
  int r = ODBCWriteAuthEntry(entry);
  return r < 0 ? r - kEngineFieldWriteOffset : r;
}

}  // namespace

int SetEntryUserData(AuthEntry *entry, int n, const char *text) {
  char *field = entry != nullptr ? AuthEntryUserField(entry, n) : nullptr;
  if (field == nullptr || text == nullptr) return kEngineBadArgument;
  // The length of the caller's text is checked before PutFixedText; a text of exactly
  // kFieldTextMax characters passes.
  if (std::strlen(text) > kFieldTextMax) {
    WriteLogMessage(0, "Cannot set user data to %s as thats too long", text);
    return kEngineNotFound;
  }
  // The width passed is that of user1, whichever field n names.
  return SetEntryText(entry, field, sizeof entry->user1, text, EntryActionChangeUserData);
}

int SetEntryComment(AuthEntry *entry, const char *text) {
  if (entry == nullptr || text == nullptr) return kEngineBadArgument;
  if (std::strlen(text) > kFieldTextMax) {
    WriteLogMessage(0, "Cannot set comment to %s as thats too long", text);
    return kEngineNotFound;
  }
  return SetEntryText(entry, entry->comment, sizeof entry->comment, text, EntryActionChangeComment);
}

void SignEntryByUid(AuthEntry *entry, uint32_t uid) {
  const AuthUser *user = FindUserByUID(uid);
  PutFixedText(entry->username, sizeof entry->username, user != nullptr ? user->userName : "");
}
