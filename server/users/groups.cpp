/*
 * Builds an in-memory table of groups from group rows sorted by name, one group for each run of
 * names that are equal without regard to case, and answers lookups over it. BuildAuthGroups first
 * frees the previous table, counts the runs, allocates one AuthGroup per run, then gives each
 * group an array of member pointers into the rows' own strings. ReadAuthGroups loads the rows
 * through the store and passes them to BuildAuthGroups. A recipient starting with a backslash
 * resolves to the group named by the rest of it. IsGroupMember matches an address against the
 * members' e-mail addresses in the user list.
 */
#include "server/users/groups.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "common/logline.h"
#include "server/store/authgrouprow.h"
#include "server/store/odbc_tables.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

// Names and members point into the rows the groups were built from.
struct GroupsState {
  AuthGroup *groups = nullptr;
  int count = 0;
};

GroupsState g_state;

}  // namespace

void FreeAuthGroups() {
  for (int i = 0; i < g_state.count; ++i) free(g_state.groups[i].members);
  free(g_state.groups);
  g_state.groups = nullptr;
  g_state.count = 0;
}

int BuildAuthGroups(const AuthGroupRow *rows, int count) {
  FreeAuthGroups();
  // A negative count passes through as the caller's code; null rows or a zero count leave no
  // groups and give 0.
  if (rows == nullptr || count < 1) return count < 0 ? count : 0;
  int runs = 0;
  // Only adjacent equal names merge: rows "A", "a", "B" make 2 runs, but unsorted rows "A", "B",
  // "A" make 3, and FindAuthGroup then returns the first "A".
  for (int i = 0; i < count; ++i)
    if (i == 0 || strcasecmp(rows[i].groupName, rows[i - 1].groupName) != 0) ++runs;
  g_state.groups = static_cast<AuthGroup *>(calloc(size_t(runs), sizeof(AuthGroup)));
  if (g_state.groups == nullptr) {
    WriteLogMessage(1, "ReadAuthGroups:Unable to allocate %d bytes for group array",
                    int(size_t(runs) * sizeof(AuthGroup)));
    FreeAuthGroups();
    return -1;
  }
  g_state.count = runs;
  int g = -1;
  for (int i = 0; i < count;) {
    int end = i + 1;
    while (end < count && strcasecmp(rows[end].groupName, rows[i].groupName) == 0) ++end;
    ++g;
    int members = end - i;
    g_state.groups[g].members = static_cast<const char **>(calloc(size_t(members), sizeof(char *)));
    if (g_state.groups[g].members == nullptr) {
      WriteLogMessage(1, "ReadAuthGroups:Unable to allocate %d bytes for user array",
                      int(size_t(members) * sizeof(char *)));
      // The count was set to runs before the loop, so the free walks every slot; slots not yet
      // filled are still null from calloc, and free(nullptr) does nothing.
      FreeAuthGroups();
      return -1;
    }
    g_state.groups[g].name = rows[i].groupName;
    g_state.groups[g].memberCount = members;
    for (int k = 0; k < members; ++k) g_state.groups[g].members[k] = rows[i + k].userName;
    i = end;
  }
  // Gives the row count, not the number of groups.
  return count;
}

int ReadAuthGroups() {
  FreeAuthGroups();
  int count = ODBCReadAuthGroupRows();
  // No rows, or the reader's error code, passes through; the old groups are already freed.
  if (count < 1) return count;
  int held = 0;
  // The build uses the number of rows the array holds, which may differ from the count just read.
  const AuthGroupRow *rows = ODBCGetAuthGroupRowArray(&held);
  return BuildAuthGroups(rows, held);
}

int GetAuthGroupCount() { return g_state.count; }

AuthGroup *FindAuthGroup(const char *name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < g_state.count; ++i)
    if (strcasecmp(g_state.groups[i].name, name) == 0) return &g_state.groups[i];
  return nullptr;
}

AuthGroup *GetGroupOfRecipient(const char *recipient) {
  if (recipient == nullptr || recipient[0] != '\\') return nullptr;
  return FindAuthGroup(recipient + 1);
}

int IsGroupMember(const char *address, const char *recipient) {
  AuthGroup *g = GetGroupOfRecipient(recipient);
  if (g == nullptr || address == nullptr) return 0;
  for (int i = 0; i < g->memberCount; ++i) {
    const char *email = nullptr;
    // Members are user names: each is mapped to its user's e-mail address, and a member missing
    // from the user list is skipped.
    int index = FindUserIndexByName(g->members[i], GetUserArray());
    if (index >= 0) email = GetUserArray()[index].email;
    if (email != nullptr && strcasecmp(email, address) == 0) return 1;
  }
  return 0;
}
