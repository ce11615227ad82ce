// The process-wide group cache, sorted by group name (case ignored), and
// the GroupTransportBlock:
//   0  20  NodeHeader: five u32
//  20   4  u32 user count n
//  24 var  counted strings: group name, description, then n user names
// Total: 24 + the counted-string sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/cache/records.h"

constexpr size_t kGroupBlockFixedSize = 24;

struct GroupArray {
  GroupRecord *records;
  int count;
  int capacity;
  uint32_t timeStamp;
};

extern GroupArray g_groups;

GroupRecord *FindGroup(const char *name);
int ResizeGroupArray(int n);
void SortGroupArray();
// 0, or -1 when not found (logged).
int DeleteGroupFromArray(const char *name);
void FreeGroupRecord(GroupRecord *record, bool release);
void ReplaceGroupArray(GroupRecord *records, int n);

unsigned char *ConvertGroupToTransportBlock(GroupRecord *record, size_t *length);
// 0; 1 without memory; 2 for bad arguments, version, or a malformed block.
int ConvertTransportBlockToGroup(const unsigned char *block, long length, GroupRecord *record,
                                 int version);
// Member list changes: see the header for the results.
int AddMemberToGroup(GroupRecord *group, const char *name);
int DeleteMemberFromGroup(GroupRecord *group, const char *name);
