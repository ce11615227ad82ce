/*
 * Builds one line from single fgetc reads, dropping CRs and stopping at LF or end of file.
 */
#include "tools/userexport/line_reader.h"

char *ReadTextLine(FILE *stream, char *buffer, int size) {
  if (stream == nullptr || buffer == nullptr || size < 2) return nullptr;
  int stored = 0;
  // At most size - 1 characters are stored, and the rest of a longer line stays in the stream for
  // the next call. Example: with size 4, "abcdef" gives "abc" and then "def".
  while (stored < size - 1) {
    int c = fgetc(stream);
    if (c == EOF || c == '\n') break;
    if (c != '\r') buffer[stored++] = static_cast<char>(c);
  }
  buffer[stored] = '\0';
  return buffer;
}
