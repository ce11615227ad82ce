// Text fields of the cached records and texts of replies as the exports
// hand them over.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "client/api/request.h"

// Copies text (nullptr: "") with its NUL into buffer: 0,
// OrvixErrBufferTooSmall when it does not fit, OrvixErrInvalidParameter for
// no buffer or a size below 1.
int CopyText(const char *text, char *buffer, int size);
// Replaces *field by a copy of text (nullptr: none): the old text is
// released first; on a failed copy the field stays empty and
// OrvixErrInsufficientMemory is given.
int ReplaceText(char **field, const char *text);

// What a getter with a size pointer writes besides the text; each export
// names its own.
struct SizedCopy {
  bool lengthOnCopy;      // a copied text writes its length through the pointer
  bool zeroWhenAbsent;    // no text writes 0 through the pointer
  bool bufferWhenAbsent;  // no text empties the buffer (else it is untouched)
};
// The text is copied when its length is below *size: 0. Otherwise
// OrvixErrBufferTooSmall, nothing copied, and length + 1 written through
// size. The caller has checked buffer and size.
int CopyTextSized(const char *text, char *buffer, int *size, SizedCopy how);

// A status-and-text request (StatusTextRequest) whose text is copied with
// CopyText: 0 or the code; stored.
int RequestText(uint32_t command, std::initializer_list<RequestArg> args, char *buffer, int size);
// The same copied with CopyTextSized as how says.
int RequestTextSized(uint32_t command, std::initializer_list<RequestArg> args, char *buffer,
                     int *size, SizedCopy how);
