/*
 * Moves texts between records, replies and caller buffers. CopyText and CopyTextSized copy a text
 * with its NUL into a caller's buffer, and ReplaceText swaps an owned field for a fresh copy.
 * RequestText and RequestTextSized run a status-and-text request, copy its reply text with one of
 * the two copiers, release it and store the outcome as the last error code.
 */
#include "client/api/text_fields.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "client/api/request.h"
#include "client/include/zentrel.h"

int CopyText(const char *text, char *buffer, int size) {
  if (buffer == nullptr || size <= 0) return OrvixErrInvalidParameter;
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  // The NUL needs room too: "hello" (length 5) is refused with size 5 and fits with size 6.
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

int CopyTextSized(const char *text, char *buffer, int *size, SizedCopy how) {
  if (text == nullptr) {
    if (how.bufferWhenAbsent) buffer[0] = '\0';
    if (how.zeroWhenAbsent) *size = 0;
    return 0;
  }
  size_t length = strlen(text);
  // A size of 0 or less counts as too small and is answered with the size needed, here length + 1
  // (6 for "hello").
  if (*size <= 0 || length >= size_t(*size)) {
    // A reply text is far below INT_MAX (the reply cap); the bound keeps
    // the size an int whatever comes.
    *size = length < size_t(INT_MAX) ? int(length + 1) : INT_MAX;
    return OrvixErrBufferTooSmall;
  }
  memcpy(buffer, text, length + 1);
  if (how.lengthOnCopy) *size = int(length);
  return 0;
}

int RequestText(uint32_t command, std::initializer_list<RequestArg> args, char *buffer, int size) {
  char *text = nullptr;
  int result = StatusTextRequest(command, args, &text);
  if (result != 0) return result;
  result = CopyText(text, buffer, size);
  // The reply text is released whether or not the copy succeeded.
  free(text);
  return StoreResult(result);
}

int RequestTextSized(uint32_t command, std::initializer_list<RequestArg> args, char *buffer,
                     int *size, SizedCopy how) {
  char *text = nullptr;
  int result = StatusTextRequest(command, args, &text);
  if (result != 0) return result;
  result = CopyTextSized(text, buffer, size, how);
  free(text);
  return StoreResult(result);
}
