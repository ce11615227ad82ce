/*
 * Encodes a UserRecord into the UserTransportBlock layout and decodes one back. Encoding first
 * sums the exact size, then fills a zeroed buffer in this order: header, hash, field count, six
 * texts, field pairs, extension values. Decoding reads the same order into a record that was
 * zeroed beforehand, so a failure part way leaves only the allocations made so far, and
 * FreeUserRecord releases those.
 */
#include "client/cache/user_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/cache/block_reader.h"
#include "client/cache/user_cache.h"
#include "client/include/zentrel.h"
#include "common/logline.h"

unsigned char *ConvertUserToTransportBlock(UserRecord *record, size_t *length) {
  if (record == nullptr || length == nullptr) return nullptr;
  // The flag is set on the caller's record itself before the header is written, so every block
  // written here carries the two extension values and a decoder reads them back.
  record->header[kNodeFlagsWord] |= kNodeFlagExtension;
  const char *texts[] = {record->userName, record->foreName,  record->surName,
                         record->email,    record->groupList, record->further};
  // A null field array or a count of zero or less writes no pairs and a field count of 0.
  int fields = record->fields != nullptr && record->fieldCount > 0 ? record->fieldCount : 0;
  size_t size = kUserBlockFixedSize;
  for (const char *t : texts) size += BlockStringSize(t);
  for (int i = 0; i < fields; ++i)
    size += BlockStringSize(record->fields[i].name) + BlockStringSize(record->fields[i].value);
  auto *block = static_cast<unsigned char *>(calloc(size, 1));
  if (block == nullptr) {
    WriteLogMessage(1, "Unable to allocate %d bytes for buffer", int(size));
    return nullptr;
  }
  size_t offset = 0;
  for (uint32_t word : record->header) PutBlockU32(block, &offset, word);
  PutBlockU32(block, &offset, record->passwordHash);
  PutBlockU32(block, &offset, uint32_t(fields));
  for (const char *t : texts) PutBlockString(block, &offset, t);
  for (int i = 0; i < fields; ++i) {
    PutBlockString(block, &offset, record->fields[i].name);
    PutBlockString(block, &offset, record->fields[i].value);
  }
  PutBlockU32(block, &offset, record->extension[0]);
  PutBlockU32(block, &offset, record->extension[1]);
  *length = offset;
  return block;
}

namespace {

int ReadUser(BlockReader &in, UserRecord *record) {
  for (uint32_t &word : record->header)
    if (!ReadBlockU32(in, &word)) return kBlockMalformed;
  uint32_t count = 0;
  if (!ReadBlockU32(in, &record->passwordHash) || !ReadBlockU32(in, &count)) return kBlockMalformed;
  // Every field pair takes at least its two length items.
  if (count > in.Left() / 8) return kBlockMalformed;
  if (count > 0) {
    record->fields = static_cast<UserField *>(calloc(count, sizeof(UserField)));
    if (record->fields == nullptr) return OrvixErrInsufficientMemory;
    // fieldCount is set right after the allocation so that, if a later string fails,
    // FreeUserRecord frees the pairs read so far; unread slots are still null from calloc.
    record->fieldCount = int(count);
  }
  char **texts[] = {&record->userName, &record->foreName,  &record->surName,
                    &record->email,    &record->groupList, &record->further};
  for (char **t : texts) {
    int error = GetBlockString(in, t);
    if (error != 0) return error;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int error = GetBlockString(in, &record->fields[i].name);
    if (error == 0) error = GetBlockString(in, &record->fields[i].value);
    if (error != 0) return error;
  }
  // With the flag set but nothing after the fields, the block is accepted and both extension
  // values stay 0; a trailer shorter than 8 bytes is malformed.
  if ((record->header[kNodeFlagsWord] & kNodeFlagExtension) != 0 && in.Left() > 0) {
    if (!ReadBlockU32(in, &record->extension[0]) || !ReadBlockU32(in, &record->extension[1]))
      return kBlockMalformed;
  }
  return 0;
}

}  // namespace

int ConvertTransportBlockToUser(const unsigned char *block, long length, UserRecord *record,
                                int version) {
  if (block == nullptr || length <= 0 || record == nullptr || version != 1)
    return OrvixErrInvalidParameter;
  // Zeroing first lets FreeUserRecord run on a half-read record, since every pointer not yet
  // filled is null.
  memset(record, 0, sizeof *record);
  BlockReader in{block, size_t(length), 0};
  int error = ReadUser(in, record);
  if (error != 0) {
    WriteLogMessage(0, "Error converting transport buffer to user struct");
    FreeUserRecord(record, false);
  }
  return error;
}
