#include "client/transport/base64.h"

#include <cstring>

#include "common/base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Four characters per started group of three bytes, and the NUL: 4n/3
// without rounding up would cut the last group.
size_t Base64EncodedSize(size_t count) { return 4 * ((count + 2) / 3) + 1; }

int Base64Encode(char *dest, size_t destSize, const unsigned char *bytes, size_t count) {
  if (dest == nullptr || (bytes == nullptr && count > 0) || destSize < Base64EncodedSize(count))
    return -1;
  size_t out = 0;
  for (size_t i = 0; i < count; i += 3) {
    unsigned b0 = bytes[i];
    unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
    unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
    dest[out++] = kAlphabet[b0 >> 2];
    dest[out++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    dest[out++] = i + 1 < count ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    dest[out++] = i + 2 < count ? kAlphabet[b2 & 63] : '=';
  }
  dest[out] = '\0';
  return 0;
}

// One decoder for the whole program: the common library's.
int Base64Decode(char *text, size_t *count) { return Base64DecodeInPlace(text, count); }
