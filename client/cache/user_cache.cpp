/*
 * Keeps the process-wide user array sorted by name with case ignored, and offers binary-search
 * lookup, growth, sorting, removal and wholesale replacement. FindUser relies on the order that
 * SortUserArray and ReplaceUserArray restore. The pointers it returns point into g_users.records,
 * so a resize, sort, delete or replacement can leave them on a moved or freed slot.
 */
#include "client/cache/user_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/cache/names.h"
#include "client/include/zentrel.h"
#include "common/logline.h"

// Starts with no records, count and capacity 0 and time stamp 0; the time stamp goes out with each
// fetch request.
UserArray g_users = {nullptr, 0, 0, 0};

UserRecord *FindUser(const char *name) {
  if (name == nullptr || name[0] == '\0' || g_users.count == 0) return nullptr;
  int low = 0;
  int high = g_users.count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int d = CompareNoCase(g_users.records[mid].userName, name);
    if (d == 0) return &g_users.records[mid];
    if (d < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return nullptr;
}

int ResizeUserArray(int n) {
  // Shrinking is refused; n equal to the capacity reallocates to the same size and zeroes nothing.
  if (n < g_users.capacity) return OrvixErrInvalidParameter;
  size_t bytes = size_t(n) * sizeof(UserRecord);
  auto *grown = static_cast<UserRecord *>(realloc(g_users.records, bytes));
  if (grown == nullptr) {
    if (g_users.records == nullptr)
      WriteLogMessage(1, "Unable to allocate %d bytes for user array", int(bytes));
    else
      WriteLogMessage(1, "Unable to resize user array to %d bytes", int(bytes));
    return OrvixErrInsufficientMemory;
  }
  // Only the new slots are zeroed, so a record later decoded into one starts empty.
  memset(grown + g_users.capacity, 0, size_t(n - g_users.capacity) * sizeof(UserRecord));
  g_users.records = grown;
  g_users.capacity = n;
  return 0;
}

// User records are not in the uid index, so sorting touches nothing there:
// a parameter node that happens to share a user's uid keeps its entry.
void SortUserArray() {
  // Records are moved by value, so a pointer taken before the sort now points at whichever user
  // sorted into that slot; equal names keep their order.
  std::stable_sort(g_users.records, g_users.records + g_users.count,
                   [](const UserRecord &a, const UserRecord &b) {
                     return CompareNoCase(a.userName, b.userName) < 0;
                   });
}

void FreeUserRecord(UserRecord *record, bool release) {
  if (record == nullptr) return;
  free(record->userName);
  free(record->foreName);
  free(record->surName);
  free(record->email);
  free(record->groupList);
  free(record->further);
  for (int i = 0; i < record->fieldCount && record->fields != nullptr; ++i) {
    free(record->fields[i].name);
    free(record->fields[i].value);
  }
  free(record->fields);
  if (release)
    free(record);
  else
    memset(record, 0, sizeof *record);
}

int DeleteUserFromArray(const char *name) {
  if (!IsValidUserName(name)) return OrvixErrInvalidParameter;
  UserRecord *record = FindUser(name);
  if (record == nullptr) {
    WriteLogMessage(1, "Unable to find user >%s< in order to delete it", name);
    return OrvixErrUserNotFound;
  }
  if (record->header[0] >= kSystemUserUidFirst) {
    WriteLogMessage(0, "Cannot delete the internal system user %s (%u)", record->userName,
                    record->header[0]);
    return 26;
  }
  FreeUserRecord(record, false);
  // The slot's contents are cleared but the slot stays, so the index is still valid. Example: with
  // count 5, deleting index 1 moves the 3 later records down one.
  int index = int(record - g_users.records);
  memmove(record, record + 1, size_t(g_users.count - index - 1) * sizeof(UserRecord));
  --g_users.count;
  // The vacated last slot reads as empty; the capacity is unchanged.
  memset(&g_users.records[g_users.count], 0, sizeof(UserRecord));
  return 0;
}

void ReplaceUserArray(UserRecord *records, int n) {
  // Each old record's strings and then the old array are freed before the caller's array is taken
  // over. The capacity becomes n because that array holds exactly n records.
  for (int i = 0; i < g_users.count; ++i) FreeUserRecord(&g_users.records[i], false);
  free(g_users.records);
  g_users.records = records;
  g_users.count = g_users.capacity = n;
  // Lookups are binary searches: the server's order is not trusted.
  SortUserArray();
}
