// Little-endian words, as every stored record and wire layout here holds
// them: built and read byte by byte, whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void PutLE32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t GetLE32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void AppendLE32(std::vector<unsigned char> &out, uint32_t v) {
  unsigned char b[4];
  PutLE32(b, v);
  out.insert(out.end(), b, b + 4);
}
