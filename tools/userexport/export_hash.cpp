/*
 * Hashes a plain-text password with CRC-32 over its strlen bytes, starting from kStringHashStart.
 */
#include "tools/userexport/export_hash.h"

#include <cstring>

#include "common/checksum.h"

uint32_t CalculateExportStringHash(const char *text) {
  // NULL returns 0 before the CRC is reached.
  if (text == nullptr) return 0;
  return CalculateCRC32(reinterpret_cast<const unsigned char *>(text),
                        static_cast<unsigned>(strlen(text)), kStringHashStart);
}
