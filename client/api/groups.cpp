// The group exports: fetching groups into the local cache, and reading and
// changing the cached groups (which sends nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/api/fetch.h"
#include "client/api/request.h"
#include "client/api/text_fields.h"
#include "client/cache/group_cache.h"
#include "client/cache/names.h"
#include "client/cache/records.h"
#include "client/include/zentrel.h"
#include "client/transport/client_state.h"
#include "client/transport/login_commands.h"

namespace {

// These are the hooks ReadFullFetch and FetchNamed call on the group cache: free undoes a decoded
// record after a failed fetch, replace installs a full fetch, resize grows the array, and sort and
// find serve named lookups.
struct GroupInstall {
  void free(GroupRecord *r) { FreeGroupRecord(r, false); }
  void replace(GroupRecord *r, int n) { ReplaceGroupArray(r, n); }
  int resize(int n) { return ResizeGroupArray(n); }
  void sort() { SortGroupArray(); }
  GroupRecord *find(const char *name) { return FindGroup(name); }
};

}  // namespace

extern "C" {

int OrvixGetGroupCount(void) {
  // Returns -1 when the request fails; its code has already been stored by SendRequest.
  if (SendRequest(kGetGroupCountCmd, {}, "I") != 0) return -1;
  return ReadCount();
}

int OrvixGetAllGroups(void) {
  // The cached time stamp goes with the request, so the server can answer up to date and leave the
  // cache and its count as they are.
  if (SendRequest(kGetAllGroupsCmd, {IntArg(1), IntArg(g_groups.timeStamp)}, "I I I L D-1") != 0)
    return -1;
  return ReadFullFetch<GroupRecord>(&g_groups.timeStamp, g_groups.count,
                                    ConvertTransportBlockToGroup, GroupInstall{});
}

GroupHandle OrvixGetNamedGroup(const char *name) {
  if (!IsValidObjectName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
  if (!g_client.connected) return SetLastErrorCode(OrvixErrNotConnected, 0), nullptr;
  // A name that is already cached returns its record without contacting the server.
  return FetchNamed(kGetNamedGroupCmd, name, g_groups, ConvertTransportBlockToGroup,
                    GroupInstall{});
}

GroupHandle OrvixAddGroup(const char *name) {
  if (!IsValidObjectName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
  if (!g_client.connected) return SetLastErrorCode(OrvixErrNotConnected, 0), nullptr;
  // The group is fetched only after the server accepts the add, so the handle returned points into
  // the local cache.
  if (StatusRequest(kAddGroupCmd, {TextArg(name)}) != 0) return nullptr;
  return OrvixGetNamedGroup(name);
}

// The cached group goes once the server has answered, whatever it said.
int OrvixDeleteGroup(const char *name) {
  // A refused name stores the invalid-parameter code but returns 2.
  if (!IsValidObjectName(name)) return SetLastErrorCode(OrvixErrInvalidParameter, 2);
  return DeleteThenDrop(kDeleteGroupCmd, name, [](const char *n) { DeleteGroupFromArray(n); });
}

int OrvixUpdateGroup(GroupHandle group) {
  if (group == nullptr || !IsValidObjectName(group->name))
    return SetLastErrorCode(OrvixErrInvalidParameter, OrvixErrInvalidParameter);
  if (!g_client.connected) return SetLastErrorCode(OrvixErrNotConnected, OrvixErrNotConnected);
  size_t length = 0;
  // The block is built from the cached record, so the description and member changes made locally
  // are what the server receives.
  unsigned char *block = ConvertGroupToTransportBlock(group, &length);
  if (block == nullptr)
    return SetLastErrorCode(OrvixErrInsufficientMemory, OrvixErrInsufficientMemory);
  int result = SendBlock(kUpdateGroupCmd, block, length);
  // Freed whether or not the send succeeded; SendBlock has already stored its result.
  free(block);
  return result;
}

GroupHandle OrvixGetGroupNHandle(int n) {
  if (n < 0 || n >= g_groups.count) return SetLastErrorCode(OrvixErrInvalidParameter, 0), nullptr;
  // The handle points into the cache array itself; no copy is made.
  return &g_groups.records[n];
}

// Looks in the local cache only; nothing is sent.
GroupHandle GetGroupHandleFromName(const char *name) { return FindGroup(name); }

int GetGroupName(GroupHandle g, char *b, int s) {
  return g ? CopyText(g->name, b, s) : OrvixErrInvalidParameter;
}

int GetGroupDescription(GroupHandle g, char *b, int s) {
  return g ? CopyText(g->description, b, s) : OrvixErrInvalidParameter;
}

// Returns -1 for a null handle, since 0 is a valid member count.
int GetGroupUserCount(GroupHandle g) { return g ? g->userCount : -1; }

int GetGroupUserNName(GroupHandle g, int index, char *b, int s) {
  // The member list and the index range are both checked before indexing.
  if (g == nullptr || g->users == nullptr || index < 0 || index >= g->userCount)
    return OrvixErrInvalidParameter;
  return CopyText(g->users[index], b, s);
}

int SetGroupDescription(GroupHandle g, const char *t) {
  // Changes only the cached record; OrvixUpdateGroup is what sends it.
  return g ? ReplaceText(&g->description, t) : OrvixErrInvalidParameter;
}

int AddUserToGroup(GroupHandle g, const char *userName) { return AddMemberToGroup(g, userName); }

int DeleteUserFromGroup(GroupHandle g, const char *userName) {
  return DeleteMemberFromGroup(g, userName);
}

}  // extern "C"
