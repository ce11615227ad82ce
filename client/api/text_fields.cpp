#include "client/api/text_fields.h"

#include <cstdlib>
#include <cstring>

#include "client/include/zentrel.h"

int CopyText(const char *text, char *buffer, int size) {
  if (buffer == nullptr || size <= 0) return OrvixErrInvalidParameter;
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  if (length >= size_t(size)) return OrvixErrBufferTooSmall;
  memcpy(buffer, text, length + 1);
  return 0;
}

int ReplaceText(char **field, const char *text) {
  free(*field);
  *field = nullptr;
  if (text == nullptr) return 0;
  *field = strdup(text);
  return *field == nullptr ? OrvixErrInsufficientMemory : 0;
}
