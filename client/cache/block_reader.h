// Reading and writing the little-endian items of a transport block.
// Every read is checked against the bytes of the block: a length item that
// runs past the end is refused with kBlockMalformed and nothing is read.
#pragma once

#include <cstddef>
#include <cstdint>

// The one code of a malformed block or reply (OrvixErrInvalidParameter).
constexpr int kBlockMalformed = 2;

struct BlockReader {
  const unsigned char *data;
  size_t length;
  size_t offset;
  size_t Left() const { return offset <= length ? length - offset : 0; }
};

bool ReadBlockU32(BlockReader &in, uint32_t *value);
// A new copy (NUL added) of the counted string at the offset, or none for a
// length item of 0 or less: 0, 1 (no memory) or kBlockMalformed.
int GetBlockString(BlockReader &in, char **text);
// Length item plus text and NUL, or 4 for no text.
size_t BlockStringSize(const char *text);
void PutBlockU32(unsigned char *block, size_t *offset, uint32_t value);
void PutBlockString(unsigned char *block, size_t *offset, const char *text);
