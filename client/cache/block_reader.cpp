/*
 * Reads u32 and counted-string items from a BlockReader and moves its offset past each item read.
 * It writes the same items into a block at an offset, in a block the caller sizes with
 * BlockStringSize.
 */
#include "client/cache/block_reader.h"

#include <cstdlib>
#include <cstring>

#include "client/include/zentrel.h"
#include "common/byteorder.h"

bool ReadBlockU32(BlockReader &in, uint32_t *value) {
  if (in.Left() < 4) return false;
  *value = GetLE32(in.data + in.offset);
  in.offset += 4;
  return true;
}

int GetBlockString(BlockReader &in, char **text) {
  *text = nullptr;
  uint32_t length = 0;
  if (!ReadBlockU32(in, &length)) return kBlockMalformed;
  // A length with the top bit set reads as negative and, like 0, means no text; only the length
  // item is consumed.
  if (int32_t(length) <= 0) return 0;
  if (length > in.Left()) return kBlockMalformed;
  auto *copy = static_cast<char *>(malloc(size_t(length) + 1));
  if (copy == nullptr) return OrvixErrInsufficientMemory;
  memcpy(copy, in.data + in.offset, length);
  copy[length] = '\0';
  in.offset += length;
  *text = copy;
  return 0;
}

size_t BlockStringSize(const char *text) { return text == nullptr ? 4 : strlen(text) + 5; }

void PutBlockU32(unsigned char *block, size_t *offset, uint32_t value) {
  PutLE32(block + *offset, value);
  *offset += 4;
}

void PutBlockString(unsigned char *block, size_t *offset, const char *text) {
  if (text == nullptr) {
    PutBlockU32(block, offset, 0);
    return;
  }
  // The written length counts the NUL, so GetBlockString's copy holds that NUL as well as the one
  // it adds.
  size_t length = strlen(text) + 1;
  PutBlockU32(block, offset, uint32_t(length));
  memcpy(block + *offset, text, length);
  *offset += length;
}
