// The process-wide user cache: records sorted by name (case ignored).
#pragma once

#include <cstdint>

#include "client/cache/records.h"

struct UserArray {
  UserRecord *records;
  int count;
  int capacity;
  uint32_t timeStamp;
};

extern UserArray g_users;

UserRecord *FindUser(const char *name);
// 0, 1 (no memory, logged) or 2 (n below the capacity).
int ResizeUserArray(int n);
void SortUserArray();
// 0, 2 (bad name), 6 (not found) or 26 (a system user, kept).
int DeleteUserFromArray(const char *name);
// Frees the record's texts; release frees the record too, else it is zeroed.
void FreeUserRecord(UserRecord *record, bool release);
// Frees the old cache and keeps records (count n, from calloc), sorted.
void ReplaceUserArray(UserRecord *records, int n);
