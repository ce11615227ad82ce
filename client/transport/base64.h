// Base64 with the standard alphabet and "=" padding, as the proxy speaks it.
#pragma once

#include <cstddef>

// Characters Base64Encode writes for count bytes, its NUL included.
size_t Base64EncodedSize(size_t count);
// 0, or -1 when destSize is below Base64EncodedSize(count).
int Base64Encode(char *dest, size_t destSize, const unsigned char *bytes, size_t count);
// Decodes in place; the length must be a multiple of 4 and every character
// from the alphabet ("=" only as padding at the end). 0 with *count set and
// a NUL after the bytes, or -1.
int Base64Decode(char *text, size_t *count);
