// Text fields of the cached records as the exports hand them over.
#pragma once

// Copies text (nullptr: "") with its NUL into buffer: 0,
// OrvixErrBufferTooSmall when it does not fit, OrvixErrInvalidParameter for
// no buffer or a size below 1.
int CopyText(const char *text, char *buffer, int size);
// Replaces *field by a copy of text (nullptr: none): the old text is
// released first; on a failed copy the field stays empty and
// OrvixErrInsufficientMemory is given.
int ReplaceText(char **field, const char *text);
