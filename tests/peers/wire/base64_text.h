// Base64 with the standard alphabet and '=' padding, as the proxy stand-in
// carries data items in its JSON and as the tests of the client library
// expect them. Shared among the stand-ins and their tests; it includes no
// product code (the product's own decoder is what the tests check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace peerwire {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string Base64Text(const std::string &bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64Alphabet[n & 63] : '=';
  }
  return out;
}

// False for a length that is not a multiple of four, a character outside
// the alphabet, or data after the padding.
inline bool Base64Bytes(const std::string &text, std::string &bytes) {
  if (text.size() % 4 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      const char *at = c ? strchr(kBase64Alphabet, c) : nullptr;
      if (c == '=') {
        ++pad;
        n <<= 6;
      } else if (at && !pad) {
        n = (n << 6) | uint32_t(at - kBase64Alphabet);
      } else {
        return false;
      }
    }
    bytes += char(n >> 16);
    if (pad < 2) bytes += char((n >> 8) & 0xFF);
    if (pad < 1) bytes += char(n & 0xFF);
  }
  return true;
}

}  // namespace peerwire
