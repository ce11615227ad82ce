// The keystream scrambler as the protocols and files define it (31-bit LFSR
// over the seed, taps 0, 7, 11 and 23, keystream bytes of zero skipped),
// written once for the stand-ins and the tests' own file builders. Shared
// among test code only; it includes no product code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peerwire {

// XORs the n bytes with the keystream of the seed; the same call undoes it.
// A seed of zero (in its low 31 bits) leaves the bytes as they are.
inline void ScrambleBytes(unsigned char *bytes, size_t n, uint32_t seed) {
  uint32_t state = seed & 0x7FFFFFFFu;
  if (state == 0) return;
  for (size_t i = 0; i < n; i++) {
    do {
      uint32_t bit = (state ^ (state >> 7) ^ (state >> 11) ^ (state >> 23)) & 1u;
      state = (state >> 1) ^ (bit << 30);
    } while ((state & 0xFFu) == 0);
    bytes[i] = static_cast<unsigned char>(bytes[i] ^ (state & 0xFFu));
  }
}

}  // namespace peerwire
