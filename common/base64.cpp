#include "common/base64.h"

#include <cstdint>
#include <cstring>

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int Base64DecodeInPlace(char *text, size_t *count) {
  if (text == nullptr || count == nullptr) return -1;
  size_t n = strlen(text);
  if (n % 4 != 0) return -1;
  // Each group of four is read whole before its three bytes are written
  // over its start, so decoding in place never reads what it wrote.
  size_t used = 0;
  for (size_t i = 0; i < n; i += 4) {
    bool last = i + 4 == n;
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; k++) {
      char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        padding++;
        continue;
      }
      // A character after "=" or outside the alphabet.
      v[k] = padding > 0 ? -1 : Base64Value(c);
      if (v[k] < 0) return -1;
    }
    uint32_t bits = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                    static_cast<uint32_t>(v[2]) << 6 | static_cast<uint32_t>(v[3]);
    text[used++] = static_cast<char>(bits >> 16);
    if (padding < 2) text[used++] = static_cast<char>(bits >> 8);
    if (padding < 1) text[used++] = static_cast<char>(bits);
  }
  text[used] = '\0';
  *count = used;
  return 0;
}
