// The user exports: fetching users into the local cache, and reading and
// changing the cached users (which sends nothing).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/api/fetch.h"
#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/cache/names.h"
#include "client/cache/records.h"
#include "client/cache/user_block.h"
#include "client/cache/user_cache.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/login_commands.h"
#include "common/checksum.h"

namespace {

// Bundles the user cache operations that the generic fetch routines ReadFullFetch and FetchNamed
// are given, to release, replace, size, sort and look up records.
struct UserInstall {
  void free(UserRecord *r) { FreeUserRecord(r, false); }
  void replace(UserRecord *r, int n) { ReplaceUserArray(r, n); }
  int resize(int n) { return ResizeUserArray(n); }
  void sort() { SortUserArray(); }
  UserRecord *find(const char *name) { return FindUser(name); }
};

// A field index is usable only when the user has a field array and the index lies in 0 to
// fieldCount - 1.
bool FieldIndexOk(UserHandle user, int index) {
  return user != nullptr && user->fields != nullptr && index >= 0 && index < user->fieldCount;
}

}  // namespace

extern "C" {

int OrvixGetUserCount(void) {
  // On a failed send -1 is returned; the code has already been stored by SendRequest.
  if (SendRequest(kGetUserCountCmd, {}, "I") != 0) return -1;
  return ReadCount();
}

int OrvixGetAllUsers(void) {
  // Sends 1 and the cache's time stamp; ReadFullFetch then reads the reply into the user cache and
  // is handed the time stamp by pointer.
  if (SendRequest(kGetAllUsersCmd, {IntArg(1), IntArg(g_users.timeStamp)}, "I  L D-1") != 0)
    return -1;
  return ReadFullFetch<UserRecord>(&g_users.timeStamp, g_users.count, ConvertTransportBlockToUser,
                                   UserInstall{});
}

UserHandle OrvixGetNamedUser(const char *name) {
  if (!IsValidUserName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
  return FetchNamed(kGetNamedUserCmd, name, g_users, ConvertTransportBlockToUser, UserInstall{});
}

UserHandle OrvixAddUser(const char *name) {
  if (!IsValidUserName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
  if (!g_client.connected) return SetLastErrorCode(OrvixErrNotConnected, 0), nullptr;
  // The add answers only with a status, so the new user is then fetched by name to give a cached
  // handle.
  if (StatusRequest(kAddUserCmd, {TextArg(name)}) != 0) return nullptr;
  return OrvixGetNamedUser(name);
}

// The cached user goes once the server has answered, whatever it said.
int OrvixDeleteUser(const char *name) {
  // Here the name check gives 2 and the connection check the not-connected code, each also stored
  // as the last error code.
  if (!IsValidUserName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 2);
  if (!g_client.connected) return SetLastErrorCode(OrvixErrNotConnected, OrvixErrNotConnected);
  // A user XML kept from before would outlive the user.
  FreeUserXMLCache();
  return DeleteThenDrop(kDeleteUserCmd, name, [](const char *n) { DeleteUserFromArray(n); });
}

int OrvixUpdateUser(UserHandle user) {
  if (user == nullptr || !IsValidUserName(user->userName))
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  if (!g_client.connected) return SetLastErrorCode(OrvixErrNotConnected, OrvixErrNotConnected);
  size_t length = 0;
  // The user becomes a transport block of length bytes; the block is freed right after SendBlock,
  // whatever the send gave.
  unsigned char *block = ConvertUserToTransportBlock(user, &length);
  if (block == nullptr)
    return SetLastErrorCode(OrvixErrInsufficientMemory, OrvixErrInsufficientMemory);
  // The user XML kept from before no longer tells what the server holds.
  FreeUserXMLCache();
  int result = SendBlock(kUpdateUserCmd, block, length);
  free(block);
  return result;
}

UserHandle OrvixGetUserNHandle(int n) {
  // The handle points into the cached array, so n must lie in 0 to the cached count - 1.
  if (n < 0 || n >= g_users.count) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
  return &g_users.records[n];
}

UserHandle GetUserHandleFromName(const char *name) { return FindUser(name); }
int UserExists(const char *name) { return FindUser(name) != nullptr ? 1 : 0; }

// These getters copy with CopyText and give its code without storing it; a null handle is
// OrvixErrInvalidParameter.
int GetUserUserName(UserHandle u, char *b, int s) {
  return u ? CopyText(u->userName, b, s) : OrvixErrInvalidParameter;
}
int GetUserForeName(UserHandle u, char *b, int s) {
  return u ? CopyText(u->foreName, b, s) : OrvixErrInvalidParameter;
}
int GetUserSirName(UserHandle u, char *b, int s) {
  return u ? CopyText(u->surName, b, s) : OrvixErrInvalidParameter;
}
int GetUserEmail(UserHandle u, char *b, int s) {
  return u ? CopyText(u->email, b, s) : OrvixErrInvalidParameter;
}
int GetUserGroupList(UserHandle u, char *b, int s) {
  return u ? CopyText(u->groupList, b, s) : OrvixErrInvalidParameter;
}

// -1 marks a null handle, since 0 is a valid field count.
int GetUserFieldCount(UserHandle u) { return u ? u->fieldCount : -1; }

int GetUserFieldNName(UserHandle u, int index, char *b, int s) {
  if (!FieldIndexOk(u, index)) return OrvixErrInvalidParameter;
  return CopyText(u->fields[index].name, b, s);
}

int GetUserFieldNValue(UserHandle u, int index, char *b, int s) {
  if (!FieldIndexOk(u, index)) return OrvixErrInvalidParameter;
  return CopyText(u->fields[index].value, b, s);
}

// The setters change only the cached record; a null text leaves the field empty.
int SetUserForeName(UserHandle u, const char *t) {
  return u ? ReplaceText(&u->foreName, t) : OrvixErrInvalidParameter;
}
int SetUserSirName(UserHandle u, const char *t) {
  return u ? ReplaceText(&u->surName, t) : OrvixErrInvalidParameter;
}
int SetUserEmail(UserHandle u, const char *t) {
  return u ? ReplaceText(&u->email, t) : OrvixErrInvalidParameter;
}
int SetUserGroupList(UserHandle u, const char *t) {
  return u ? ReplaceText(&u->groupList, t) : OrvixErrInvalidParameter;
}

int SetUserPassword(UserHandle u, const char *password) {
  if (u == nullptr) return OrvixErrInvalidParameter;
  // A null password clears the hash to 0; the text "******", in any case, leaves the stored hash
  // as it is, and any other text is hashed.
  if (password == nullptr)
    u->passwordHash = 0;
  else if (CompareNoCase(password, "******") != 0)
    u->passwordHash = CalculateStringHash(password);
  return 0;
}

int SetUserFieldN(UserHandle u, int index, const char *name, const char *value) {
  if (!FieldIndexOk(u, index) || name == nullptr || name[0] == '\0')
    return OrvixErrInvalidParameter;
  // Both copies are made before the old ones are freed, so on a failed copy the field keeps its
  // old name and value.
  char *newName = strdup(name);
  char *newValue = value != nullptr ? strdup(value) : nullptr;
  // value may be null, which leaves the field's value empty; only a failed copy of a non-null
  // value counts as a failure.
  if (newName == nullptr || (value != nullptr && newValue == nullptr)) {
    free(newName);
    free(newValue);
    return OrvixErrInsufficientMemory;
  }
  free(u->fields[index].name);
  free(u->fields[index].value);
  u->fields[index].name = newName;
  u->fields[index].value = newValue;
  return 0;
}

int DeleteUserField(UserHandle u, const char *name) {
  if (u == nullptr || name == nullptr) return OrvixErrInvalidParameter;
  // Only the first field whose name matches, ignoring case, is removed.
  for (int i = 0; i < u->fieldCount && u->fields != nullptr; ++i) {
    if (CompareNoCase(u->fields[i].name, name) != 0) continue;
    free(u->fields[i].name);
    free(u->fields[i].value);
    // The last field moves into the gap and its old slot is cleared, keeping the array packed; the
    // moved field is then out of order, hence the sort by name ignoring case. With fields A, B, C,
    // D and B deleted, D moves to index 1 giving A, D, C, and the sort gives A, C, D.
    u->fields[i] = u->fields[u->fieldCount - 1];
    --u->fieldCount;
    u->fields[u->fieldCount] = UserField{nullptr, nullptr};
    std::stable_sort(
        u->fields, u->fields + u->fieldCount,
        [](const UserField &a, const UserField &b) { return CompareNoCase(a.name, b.name) < 0; });
    return 0;
  }
  return OrvixErrParameterNotFound;
}

int SetUserFieldValue(UserHandle, const char *, const char *, int) {
  return OrvixErrInvalidParameter;
}

char *GetUserFieldValue(UserHandle u, int flag, const char *name, int *error) {
  static char empty[1] = "";
  if (u == nullptr || name == nullptr || name[0] == '\0' || error == nullptr || flag == 0) {
    if (error != nullptr) *error = OrvixErrInvalidParameter;
    return nullptr;
  }
  *error = 0;
  empty[0] = '\0';
  return empty;
}

}  // extern "C"
