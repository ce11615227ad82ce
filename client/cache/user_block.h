// UserTransportBlock, little-endian:
//   0  20  NodeHeader: five u32 (uid first; bit 1 of the fourth word says
//          the two extension values follow the fields)
//  20   4  u32 password hash
//  24   4  u32 field count n
//  28 var  counted strings: user name, forename, surname, e-mail, group
//          list, further text; then n pairs (field name, field value)
// var   8  u32 first and second extension value
// Total: 36 + the counted-string sizes.
#pragma once

#include <cstddef>

#include "client/cache/records.h"

constexpr size_t kUserBlockFixedSize = 36;
constexpr size_t kUserBlockTextsOffset = 28;

// Sets bit 1 of the record's flags word, then writes the block (free with
// free()); none when it cannot be allocated (logged).
unsigned char *ConvertUserToTransportBlock(UserRecord *record, size_t *length);
// 0; 1 without memory; 2 for bad arguments, a version other than 1 or a
// malformed block. On failure the record is left zeroed.
int ConvertTransportBlockToUser(const unsigned char *block, long length, UserRecord *record,
                                int version);
