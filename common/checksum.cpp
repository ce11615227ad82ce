/*
 * Builds a 256-entry lookup table once, on first use, and runs a byte-at-a-time table CRC over
 * buffers. The string hash feeds a text's bytes into that CRC, starting from kStringHashStart. The
 * scrambler XORs each byte with the low byte of a 31-bit shift-register state that it steps
 * forward.
 */
#include "common/checksum.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Crc32Table {
  uint32_t entry[256];
  Crc32Table() {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      entry[n] = c;
    }
  }
};

const Crc32Table &CrcTable() {
  static const Crc32Table table;
  return table;
}

}  // namespace

uint32_t CalculateCRC32(const unsigned char *buffer, unsigned length, uint32_t start) {
  // A null or empty buffer gives 0, not start.
  if (buffer == nullptr || length == 0) return 0;
  const Crc32Table &t = CrcTable();
  uint32_t crc = start;
  for (unsigned i = 0; i < length; i++) crc = (crc >> 8) ^ t.entry[(crc ^ buffer[i]) & 0xFF];
  return crc;
}

uint32_t CalculateStringHash(const char *text) {
  if (text == nullptr) return 0;
  // The hex digits after the 0x08 byte are taken as the hash itself; when no digits follow,
  // strtoul gives 0.
  if (text[0] == 0x08) return static_cast<uint32_t>(strtoul(text + 1, nullptr, 16));
  return CalculateCRC32(reinterpret_cast<const unsigned char *>(text),
                        static_cast<unsigned>(strlen(text)), kStringHashStart);
}

uint32_t GetNextLFSRValue(uint32_t state) {
  // The feedback bit comes from state bits 0, 7, 11 and 23, and it enters at bit 30, so a state
  // below 2^31 stays below it.
  uint32_t b = (state ^ (state >> 7) ^ (state >> 11) ^ (state >> 23)) & 1;
  return (state >> 1) ^ (b << 30);
}

uint32_t ScrambleData(unsigned char *buffer, int length, int seed) {
  uint32_t state = static_cast<uint32_t>(seed) & 0x7FFFFFFFu;
  // A zero state would never move, so such a seed changes nothing.
  if (buffer == nullptr || length <= 0 || state == 0) return 0;
  for (int i = 0; i < length; i++) {
    // States with a zero low byte are skipped, so every byte is changed by a nonzero mask.
    do {
      state = GetNextLFSRValue(state);
    } while ((state & 0xFF) == 0);
    buffer[i] ^= static_cast<unsigned char>(state & 0xFF);
  }
  return state;
}

uint32_t UnscrambleData(unsigned char *buffer, int length, int seed) {
  // XORing with the same mask sequence a second time restores the bytes.
  return ScrambleData(buffer, length, seed);
}
