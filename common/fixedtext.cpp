/*
 * Copies texts into and out of fixed-width NUL-padded fields without touching bytes beyond the
 * field or the buffer.
 */
#include "common/fixedtext.h"

#include <cstring>

void PutFixedText(void *field, size_t width, const char *text) {
  std::memset(field, 0, width);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, width - 1));
}

void GetFixedText(char *text, size_t size, const void *field, size_t width) {
  // With width 8 and size 5, at most 4 characters are copied, and NULs fill the rest.
  size_t limit = width < size - 1 ? width : size - 1;
  size_t n = strnlen(static_cast<const char *>(field), limit);
  std::memcpy(text, field, n);
  std::memset(text + n, 0, size - n);
}
