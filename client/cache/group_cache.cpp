/*
 * Keeps the process-wide group cache, an array of GroupRecord ordered by name with case ignored,
 * and converts single groups to and from the transport block. FindGroup relies on that order, so
 * code that appends or renames records must call SortGroupArray before the next lookup;
 * ReplaceGroupArray takes over a new array and sorts it itself. DeleteGroupFromArray frees a
 * record in place and shifts the later records down. Member lists are searched linearly, and
 * AddMemberToGroup sorts a list after each insertion.
 */
#include "client/cache/group_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/cache/block_reader.h"
#include "client/cache/names.h"
#include "client/include/zentrel.h"
#include "common/logline.h"

GroupArray g_groups = {nullptr, 0, 0, 0};

namespace {

// Strict less-than over CompareNoCase, the ordering that both std::sort and std::stable_sort
// require.
bool ByName(const char *a, const char *b) { return CompareNoCase(a, b) < 0; }

// Index of name among the members, or -1. Linear: members that came from
// the server are in the server's order, which need not be sorted.
int FindMember(const GroupRecord *group, const char *name) {
  for (int i = 0; i < group->userCount; ++i)
    if (CompareNoCase(group->users[i], name) == 0) return i;
  return -1;
}

// Fields are read in block order: header words, member count, name, description, then the members.
// On failure it returns at once and leaves whatever was read in the record for the caller to free.
int ReadGroup(BlockReader &in, GroupRecord *record) {
  for (uint32_t &word : record->header)
    if (!ReadBlockU32(in, &word)) return kBlockMalformed;
  uint32_t count = 0;
  if (!ReadBlockU32(in, &count)) return kBlockMalformed;
  int error = GetBlockString(in, &record->name);
  if (error == 0) error = GetBlockString(in, &record->description);
  if (error != 0) return error;
  // Every member takes at least its length item.
  if (count > in.Left() / 4) return kBlockMalformed;
  // The check above bounds the allocation by what the block can hold: with 12 bytes left, at most
  // 3 members are accepted, so a huge count fails before calloc.
  if (count == 0) return 0;
  // calloc zeroes every slot, so if a member string fails partway the unread slots are null and
  // FreeGroupRecord can free the list, even though userCount already holds the full count.
  record->users = static_cast<char **>(calloc(count, sizeof(char *)));
  if (record->users == nullptr) return OrvixErrInsufficientMemory;
  record->userCount = record->userCapacity = int(count);
  for (uint32_t i = 0; i < count; ++i) {
    error = GetBlockString(in, &record->users[i]);
    if (error != 0) return error;
  }
  return 0;
}

}  // namespace

// Binary search over the first count records. An empty or null name, or an empty cache, gives
// null. For example, with 5 records the first probe is index 2.
GroupRecord *FindGroup(const char *name) {
  if (name == nullptr || name[0] == '\0' || g_groups.count == 0) return nullptr;
  int low = 0;
  int high = g_groups.count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int d = CompareNoCase(g_groups.records[mid].name, name);
    if (d == 0) return &g_groups.records[mid];
    if (d < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return nullptr;
}

// Only grows the array: n below the capacity is refused, and count is left unchanged. If realloc
// fails, the old array and capacity stay as they were.
int ResizeGroupArray(int n) {
  if (n < g_groups.capacity) return OrvixErrInvalidParameter;
  size_t bytes = size_t(n) * sizeof(GroupRecord);
  auto *grown = static_cast<GroupRecord *>(realloc(g_groups.records, bytes));
  if (grown == nullptr) {
    if (g_groups.records == nullptr)
      WriteLogMessage(1, "Unable to allocate %d bytes for group array", int(bytes));
    else
      WriteLogMessage(1, "Unable to resize group array to %d bytes", int(bytes));
    return OrvixErrInsufficientMemory;
  }
  // New slots are zeroed so unused records hold null pointers and FreeGroupRecord or later fills
  // see no stale data.
  memset(grown + g_groups.capacity, 0, size_t(n - g_groups.capacity) * sizeof(GroupRecord));
  g_groups.records = grown;
  g_groups.capacity = n;
  return 0;
}

void SortGroupArray() {
  // A stable sort keeps records whose names are equal apart from case in their current relative
  // order.
  std::stable_sort(
      g_groups.records, g_groups.records + g_groups.count,
      [](const GroupRecord &a, const GroupRecord &b) { return ByName(a.name, b.name); });
}

// With release false the record is zeroed rather than freed, so a slot inside g_groups can be
// reused; release true is for a record allocated on its own.
void FreeGroupRecord(GroupRecord *record, bool release) {
  if (record == nullptr) return;
  free(record->name);
  free(record->description);
  for (int i = 0; i < record->userCount && record->users != nullptr; ++i) free(record->users[i]);
  free(record->users);
  if (release)
    free(record);
  else
    memset(record, 0, sizeof *record);
}

int DeleteGroupFromArray(const char *name) {
  GroupRecord *record = FindGroup(name);
  if (record == nullptr) {
    WriteLogMessage(0, "Unable to find group >%s< in order to delete it", name ? name : "");
    return -1;
  }
  FreeGroupRecord(record, false);
  int index = int(record - g_groups.records);
  // Moves the records after index down by one: with count 4 and index 1, records 2 and 3 move to 1
  // and 2.
  memmove(record, record + 1, size_t(g_groups.count - index - 1) * sizeof(GroupRecord));
  --g_groups.count;
  // Clears the vacated last slot, whose pointers now belong to the record moved below it.
  memset(&g_groups.records[g_groups.count], 0, sizeof(GroupRecord));
  return 0;
}

// Takes ownership of records and sets count and capacity to n; every old record and the old array
// are freed first.
void ReplaceGroupArray(GroupRecord *records, int n) {
  for (int i = 0; i < g_groups.count; ++i) FreeGroupRecord(&g_groups.records[i], false);
  free(g_groups.records);
  g_groups.records = records;
  g_groups.count = g_groups.capacity = n;
  SortGroupArray();
}

unsigned char *ConvertGroupToTransportBlock(GroupRecord *record, size_t *length) {
  if (record == nullptr || length == nullptr) return nullptr;
  // A null list or a non-positive count writes zero members, so the count in the block always
  // matches the strings that follow it.
  int members = record->users != nullptr && record->userCount > 0 ? record->userCount : 0;
  // The size is summed from the same pieces written below, so the buffer holds exactly what is
  // written and *length gets the bytes used.
  size_t size =
      kGroupBlockFixedSize + BlockStringSize(record->name) + BlockStringSize(record->description);
  for (int i = 0; i < members; ++i) size += BlockStringSize(record->users[i]);
  auto *block = static_cast<unsigned char *>(calloc(size, 1));
  if (block == nullptr) {
    WriteLogMessage(1, "ConvertGroupToTransportBlock: Unable to allocate %d bytes for buffer",
                    int(size));
    return nullptr;
  }
  size_t offset = 0;
  for (uint32_t word : record->header) PutBlockU32(block, &offset, word);
  PutBlockU32(block, &offset, uint32_t(members));
  PutBlockString(block, &offset, record->name);
  PutBlockString(block, &offset, record->description);
  for (int i = 0; i < members; ++i) PutBlockString(block, &offset, record->users[i]);
  *length = offset;
  return block;
}

int ConvertTransportBlockToGroup(const unsigned char *block, long length, GroupRecord *record,
                                 int version) {
  // Any block shorter than the 20-byte header, or a version other than 1, is refused before
  // reading.
  if (block == nullptr || length < 20 || record == nullptr || version != 1)
    return OrvixErrInvalidParameter;
  // Zeroing first means the cleanup on failure frees only what ReadGroup actually allocated.
  memset(record, 0, sizeof *record);
  BlockReader in{block, size_t(length), 0};
  int error = ReadGroup(in, record);
  if (error != 0) FreeGroupRecord(record, false);
  return error;
}

// Every failure returns -1. A full list grows by five slots before the duplicate check, so a
// rejected duplicate can still leave the list larger.
int AddMemberToGroup(GroupRecord *group, const char *name) {
  if (group == nullptr || name == nullptr || name[0] == '\0') return -1;
  if (group->userCount >= group->userCapacity) {
    int capacity = group->userCapacity + 5;
    size_t bytes = size_t(capacity) * sizeof(char *);
    auto *grown = static_cast<char **>(realloc(group->users, bytes));
    if (grown == nullptr) {
      WriteLogMessage(1, "Unable to allocate %d bytes for user array", int(bytes));
      return -1;
    }
    memset(grown + group->userCapacity, 0, 5 * sizeof(char *));
    group->users = grown;
    group->userCapacity = capacity;
  }
  if (FindMember(group, name) >= 0) {
    WriteLogMessage(0, "Cannot add user >%s< as already exists", name);
    return -1;
  }
  char *copy = strdup(name);
  if (copy == nullptr) return -1;
  group->users[group->userCount++] = copy;
  // Sorting after each append keeps a list built here ordered by name.
  std::sort(group->users, group->users + group->userCount, ByName);
  return 0;
}

int DeleteMemberFromGroup(GroupRecord *group, const char *name) {
  if (group == nullptr || name == nullptr || name[0] == '\0') return OrvixErrInvalidParameter;
  if (group->userCount <= 0 || group->users == nullptr) return OrvixErrUserNotFound;
  int index = FindMember(group, name);
  if (index < 0) return OrvixErrUserNotFound;
  free(group->users[index]);
  // Shifts the later names down in order, then clears the freed last slot.
  memmove(group->users + index, group->users + index + 1,
          size_t(group->userCount - index - 1) * sizeof(char *));
  --group->userCount;
  group->users[group->userCount] = nullptr;
  return 0;
}
